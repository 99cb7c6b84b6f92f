/*
 * Checks MakeSeal and CheckSeal, which append and verify eight characters after a block of data.
 * The characters come from a CRC over the data interleaved with a key derived from SealBaseKey and
 * a key number. ReferenceSeal recomputes the seal from that definition and is compared with
 * MakeSeal on every 97th key number, while every key number must round trip through CheckSeal.
 */
#include "protect/seal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protect/crc16.h"

namespace devado {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Sealed(const Bytes& data, uint16_t key) {
  Bytes b = data;
  // Room for the eight seal characters after the data.
  b.resize(data.size() + 8, 0xEE);
  EXPECT_TRUE(MakeSeal(b.data(), static_cast<uint16_t>(data.size()), key));
  return b;
}

// The seal computed straight from its definition, key derivation included,
// as an independent reference.
std::string ReferenceSeal(const Bytes& data, unsigned key_no) {
  const auto& base = SealBaseKey();
  uint8_t k[125];
  // For example, key number 1234 gives start 15, shift 3 and step 5.
  const unsigned start = key_no / 80, shift = (key_no / 10) % 8, step = key_no % 10 + 1;
  for (unsigned i = 0; i < 125; ++i) {
    unsigned a = static_cast<uint8_t>(~base[(start + i) % 125]);
    unsigned b = static_cast<uint8_t>(~base[(start + i + 1) % 125]);
    // Each key byte is the complemented base byte shifted left by shift bits, filled in from the
    // top bits of the next complemented byte.
    k[i] = static_cast<uint8_t>(shift == 0 ? a : ((a << shift) | (b >> (8 - shift))) & 0xFF);
  }
  // Swaps mirror pairs at step intervals; index 62, the middle of 125, is never moved.
  for (unsigned pos = 0; pos < 62; pos += step) std::swap(k[pos], k[124 - pos]);
  uint16_t c = 0;
  auto take = [&](uint8_t x) { c = static_cast<uint16_t>((c >> 8) ^ kCrc16Table[(x ^ c) & 0xFF]); };
  auto group = [&] {
    std::string g;
    // Takes nibbles in the order bits 4-7, 0-3, 12-15, 8-11, each added to '0', so the characters
    // run from '0' to '?'.
    for (unsigned v : {(c >> 4) & 0xFu, c & 0xFu, (c >> 12) & 0xFu, (c >> 8) & 0xFu})
      g += static_cast<char>(0x30 + v);
    return g;
  };
  for (size_t i = 0; i < data.size(); ++i) {
    take(k[i % 125]);
    take(data[i]);
  }
  std::string seal = group();
  // The second group continues from the first: the next four key bytes are interleaved with the
  // first group's characters.
  for (size_t i = 0; i < 4; ++i) {
    take(k[(data.size() + i) % 125]);
    take(static_cast<uint8_t>(seal[i]));
  }
  return seal + group();
}

TEST(Seal, BaseKeyIsTheSharedDefault) {
  EXPECT_EQ(SealBaseKey()[0], 0x0E);
  EXPECT_EQ(SealBaseKey()[124], 0x10);
}

TEST(Seal, EmptyDataFirstGroupIsZeros) {
  Bytes b(8, 0xEE);
  ASSERT_TRUE(MakeSeal(b.data(), 0, 0));
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "0000");
  // A buffer holding only the eight seal characters has no data and is refused.
  EXPECT_FALSE(CheckSeal(b.data(), 8, 0));
}

TEST(Seal, MatchesReferenceAndChecksForEveryKey) {
  std::mt19937 rng(99);
  for (unsigned key = 0; key <= kMaxSealKeyNo; ++key) {
    Bytes data(1 + rng() % 300);
    for (auto& x : data) x = static_cast<uint8_t>(rng());
    const Bytes b = Sealed(data, static_cast<uint16_t>(key));
    const std::string seal(b.end() - 8, b.end());
    if (key % 97 == 0) {
      ASSERT_EQ(seal, ReferenceSeal(data, key)) << key;
    }
    for (char ch : seal) ASSERT_TRUE(ch >= '0' && ch <= '?');
    ASSERT_TRUE(CheckSeal(b.data(), static_cast<uint16_t>(b.size()), static_cast<uint16_t>(key)));
  }
}

TEST(Seal, AnySingleChangeIsCaught) {
  Bytes data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const Bytes good = Sealed(data, 1234);
  for (size_t i = 0; i < good.size(); ++i) {
    Bytes bad = good;
    bad[i] ^= 0x01;
    EXPECT_FALSE(CheckSeal(bad.data(), static_cast<uint16_t>(bad.size()), 1234)) << i;
  }
}

TEST(Seal, KeysDifferingInLastDigitGiveDifferentSeals) {
  const Bytes data(200, 'x');
  // 120 and 121 share start 1 and shift 4 and differ only in step, 1 against 2.
  EXPECT_NE(Sealed(data, 120), Sealed(data, 121));
  // 10-19 share start and shift but not the swap step.
  EXPECT_NE(SealKey(10), SealKey(11));
  // Index 62 is never swapped, so it depends only on start and shift.
  EXPECT_EQ(SealKey(10)[62], SealKey(19)[62]);
}

TEST(Seal, InvalidArgumentsFailAndWriteNothing) {
  Bytes b(20, 'a');
  EXPECT_FALSE(MakeSeal(b.data(), 12, 10000));
  EXPECT_EQ(b, Bytes(20, 'a'));
  EXPECT_FALSE(MakeSeal(nullptr, 12, 5));
  const Bytes ok = Sealed(Bytes(1, 'q'), 5);
  EXPECT_TRUE(CheckSeal(ok.data(), 9, 5));
  EXPECT_FALSE(CheckSeal(ok.data(), 9, 10000));
  EXPECT_FALSE(CheckSeal(ok.data(), 8, 5));
  EXPECT_FALSE(CheckSeal(nullptr, 9, 5));
}

}  // namespace
}  // namespace devado
