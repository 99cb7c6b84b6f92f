/*
 * Checks the byte cipher through its public calls: EncryptData and DecryptData on fixed vectors,
 * the argument checks, the permutation tables and their cache, random round trips, and deciphering
 * a window of a ciphertext. Encryption writes one byte more than the plaintext. It reads and
 * updates a carried byte kept between calls, so each test that compares ciphertexts first sets
 * that byte with SetCarriedIvByte; decryption leaves it alone. The table tests build tables with
 * BuildPermutation and compare them with what CachedPermutation holds, and EncryptDataWith lets a
 * test choose either source of tables.
 */
#include "protect/cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protect/cipher_core.h"
#include "protect/permutation.h"

namespace devado {
namespace {

using Bytes = std::vector<uint8_t>;

// Names parameterised cases after their `name` member.
struct {
  // Generic over the parameter type, so one object names both the Vector and the Failure suites;
  // gtest accepts only letters, digits and underscores in these names, and every `name` below
  // keeps to them.
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& param) const {
    return param.param.name;
  }
} NameOf;

// Copies the text and appends a 0xEE filler because EncryptData writes text.size() + 1 bytes; in
// the vectors below the last byte is never 0xEE, so the filler is overwritten. Source and
// destination are the same buffer, and the call advances the carried byte.
Bytes Encrypt(const std::string& text, uint16_t low, uint16_t high, uint16_t passes) {
  Bytes b(text.begin(), text.end());
  b.push_back(0xEE);
  EXPECT_TRUE(
      EncryptData(b.data(), b.data(), static_cast<uint16_t>(text.size()), low, high, passes));
  return b;
}

// One known-answer case. carried_before is set before encrypting; carried_after, when not zero, is
// the carried byte expected afterwards; cipher is one byte longer than plain.
struct Vector {
  const char* name;
  uint8_t carried_before;
  std::string plain;
  uint16_t low, high, passes;
  Bytes cipher;
  uint8_t carried_after;
};

class CipherVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(CipherVectors, EncryptReproducesAndDecryptsBack) {
  const Vector& v = GetParam();
  SetCarriedIvByte(v.carried_before);
  const Bytes c = Encrypt(v.plain, v.low, v.high, v.passes);
  EXPECT_EQ(c, v.cipher);
  // A zero carried_after means the vector does not pin down the byte left behind.
  if (v.carried_after != 0) {
    EXPECT_EQ(CarriedIvByte(), v.carried_after);
  }
  // Decryption does not depend on the carried byte.
  for (uint8_t carried : {uint8_t{0x00}, uint8_t{0x37}, uint8_t{0xFF}}) {
    // The three values include both extremes of the byte.
    SetCarriedIvByte(carried);
    Bytes d = c;
    ASSERT_TRUE(
        DecryptData(d.data(), d.data(), static_cast<uint16_t>(d.size()), v.low, v.high, v.passes));
    // DecryptData takes the full ciphertext length and leaves the plaintext in the first size - 1
    // bytes; the last byte is not part of it.
    EXPECT_EQ(std::string(d.begin(), d.end() - 1), v.plain);
    EXPECT_EQ(CarriedIvByte(), carried);
  }
}

// abc7 and abc7again form a chain: abc7 leaves 0xDC carried, and starting from 0xDC gives the
// second ciphertext. abc21config pads "abc" with two spaces and uses range 32..254 with 21 passes.
INSTANTIATE_TEST_SUITE_P(
    Published, CipherVectors,
    ::testing::Values(
        Vector{"abc7", 0, "abc", 0, 255, 7, {0x37, 0x91, 0xDC, 0x13}, 0xDC},
        Vector{"abc7again", 0xDC, "abc", 0, 255, 7, {0xDC, 0x8A, 0xD1, 0x3C}, 0x8A},
        Vector{"abc7carried55", 0x55, "abc", 0, 255, 7, {0x89, 0x92, 0x55, 0xF5}, 0xF5},
        Vector{"abc10", 0, "abc", 0, 255, 10, {0xD5, 0x91, 0xF5, 0xAC}, 0},
        Vector{"abc3low2", 0, "abc", 2, 255, 3, {0x76, 0xF2, 0xE6, 0x15}, 0},
        Vector{"abc21config", 0, "abc  ", 32, 254, 21, {0xAF, 0x40, 0xCF, 0x78, 0xC0, 0xBE}, 0}),
    NameOf);

// The carried byte is not reset between the calls. The second call starts from the 0xDC left by
// the first, reproduces the abc7again vector, and then leaves 0x8A.
TEST(Cipher, SecondEncryptionFollowsFromTheFirst) {
  SetCarriedIvByte(0);
  EXPECT_EQ(Encrypt("abc", 0, 255, 7), (Bytes{0x37, 0x91, 0xDC, 0x13}));
  EXPECT_EQ(Encrypt("abc", 0, 255, 7), (Bytes{0xDC, 0x8A, 0xD1, 0x3C}));
  EXPECT_EQ(CarriedIvByte(), 0x8A);
}

// Fixed entries of the seed-1 table over the full range, so any change in how tables are built
// shows up here.
TEST(Cipher, SeedOnePermutationMatchesDefinition) {
  const Permutation p = BuildPermutation(0, 255, 1);
  const std::vector<int> head = {2, 5, 255, 11, 14, 171, 20, 23, 172, 29, 32, 142};
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(p.forward[i], head[i]) << i;
  EXPECT_EQ(p.forward[252], 115);
  EXPECT_EQ(p.forward[253], 88);
  EXPECT_EQ(p.forward[254], 169);
  EXPECT_EQ(p.forward[255], 141);
}

TEST(Cipher, CachedTablesEqualTheDefinition) {
  // Three ranges, one of which excludes the top byte, each tried with seeds 1 to 40.
  for (auto [low, high] : {std::pair{0u, 255u}, {2u, 255u}, {32u, 254u}}) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      const Permutation built = BuildPermutation(low, high, seed);
      for (unsigned v = 0; v < 256; ++v) {
        // Entries outside the range keep their own value.
        if (v < low || v > high) {
          EXPECT_EQ(built.forward[v], v);
        }
        // forward must be a bijection: inverse undoes it for all 256 values, in range or not.
        EXPECT_EQ(built.inverse[built.forward[v]], v);
      }
      // CachedPermutation may return null for a triple it does not hold, so only tables it does
      // hold are compared.
      if (const Permutation* cached = CachedPermutation(low, high, seed)) {
        EXPECT_EQ(cached->forward, built.forward);
        EXPECT_EQ(cached->inverse, built.inverse);
      }
    }
  }
  // These two triples must be held in the cache.
  EXPECT_NE(CachedPermutation(0, 255, 10), nullptr);
  EXPECT_NE(CachedPermutation(32, 254, 21), nullptr);
}

TEST(Cipher, CarriedByteBelowLowIsFoldedIntoRange) {
  SetCarriedIvByte(1);
  // The carried byte 1 lies below low 2. With six plain bytes m is 7, so the last ciphertext byte
  // modulo 6 picks one of the first six positions, and the byte there must be 255, the top of the
  // range.
  const Bytes c = Encrypt("abcdef", 2, 255, 3);
  const size_t m = c.size();
  EXPECT_EQ(c[c[m - 1] % (m - 1)], 255);
}

// An argument set that must be refused. len is the count passed, and encrypt chooses EncryptData
// or DecryptData.
struct Failure {
  const char* name;
  Bytes input;
  uint16_t len, low, high;
  bool encrypt;
};

class CipherFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(CipherFailures, FailLeavesCopyOfSourceAndCarriedByte) {
  const Failure& f = GetParam();
  SetCarriedIvByte(0x42);
  // One byte more than the input, all 0xAA, to show that a refused call writes nothing past len.
  Bytes dest(f.input.size() + 1, 0xAA);
  const bool ok = f.encrypt ? EncryptData(dest.data(), f.input.data(), f.len, f.low, f.high, 7)
                            : DecryptData(dest.data(), f.input.data(), f.len, f.low, f.high, 7);
  EXPECT_FALSE(ok);
  // Even a refused call copies the len source bytes to dest unchanged.
  EXPECT_EQ(Bytes(dest.begin(), dest.begin() + f.len),
            Bytes(f.input.begin(), f.input.begin() + f.len));
  EXPECT_EQ(dest[f.len], 0xAA);
  EXPECT_EQ(CarriedIvByte(), 0x42);
}

// The cases pin down the rules. Encryption needs at least 3 plain bytes and decryption at least 4
// ciphertext bytes. low must be below high, and high at most 255. A byte outside low..high is
// refused, whether encrypting or decrypting.
INSTANTIATE_TEST_SUITE_P(
    Preconditions, CipherFailures,
    ::testing::Values(Failure{"encrypt0", {}, 0, 0, 255, true},
                      Failure{"encrypt1", {'a'}, 1, 0, 255, true},
                      Failure{"encrypt2", {'a', 'b'}, 2, 0, 255, true},
                      Failure{"decrypt3", {'a', 'b', 'c'}, 3, 0, 255, false},
                      Failure{"lowEqualsHigh", {'a', 'a', 'a', 'a'}, 4, 97, 97, true},
                      Failure{"lowAboveHigh", {'a', 'b', 'c', 'd'}, 4, 200, 100, false},
                      Failure{"byteBelowLow", {'a', 0x01, 'c'}, 3, 2, 255, true},
                      Failure{"byteAboveHigh", {'a', 0xFF, 'c', 'd'}, 4, 32, 254, false},
                      Failure{"highAbove255", {'a', 'b', 'c'}, 3, 0, 256, true}),
    NameOf);

TEST(Cipher, NullBuffersFailWithoutCrash) {
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Either pointer null is refused; the last call shows that both null with a zero length is
  // refused too.
  EXPECT_FALSE(EncryptData(nullptr, buf, 5, 0, 255, 7));
  EXPECT_FALSE(EncryptData(buf, nullptr, 5, 0, 255, 7));
  EXPECT_FALSE(DecryptData(nullptr, buf, 5, 0, 255, 7));
  EXPECT_FALSE(DecryptData(buf, nullptr, 5, 0, 255, 7));
  EXPECT_FALSE(EncryptData(nullptr, nullptr, 0, 0, 255, 7));
}

TEST(Cipher, ZeroPassesStillInsertsAndRemovesTheIv) {
  SetCarriedIvByte(0);
  // Even with zero passes the ciphertext is one byte longer, and decryption removes that byte
  // again.
  const Bytes c = Encrypt("hello", 0, 255, 0);
  ASSERT_EQ(c.size(), 6u);
  Bytes d = c;
  ASSERT_TRUE(DecryptData(d.data(), d.data(), 6, 0, 255, 0));
  EXPECT_EQ(std::string(d.begin(), d.begin() + 5), "hello");
}

// Many random plaintexts over ranges, lengths and pass counts: the ciphertext
// is one byte longer, stays in range, and decrypts to the plaintext, for the
// cached and the rebuilt tables alike.
TEST(Cipher, RandomRoundTrips) {
  // A fixed seed makes any failing round repeatable from its reported number.
  std::mt19937 rng(20261212);
  const std::vector<std::pair<uint16_t, uint16_t>> ranges = {
      {0, 255}, {2, 255}, {32, 254}, {0, 1}, {100, 101}, {7, 200}, {254, 255}};
  const std::vector<uint16_t> passes = {0, 1, 2, 3, 7, 10, 21, 24, 25, 40};
  for (int round = 0; round < 3000; ++round) {
    const auto [low, high] = ranges[rng() % ranges.size()];
    const uint16_t p = passes[rng() % passes.size()];
    // n runs from 3, the shortest plaintext encryption accepts, up to 42, or up to 1202 on every
    // tenth round; both fit in uint16_t.
    const size_t n = 3 + rng() % (round % 10 == 0 ? 1200 : 40);
    Bytes plain(n);
    for (auto& b : plain) b = static_cast<uint8_t>(low + rng() % (high - low + 1));
    // Every seventh round starts from a fresh carried byte; the other rounds continue from
    // whatever the previous encryption left.
    if (round % 7 == 0) SetCarriedIvByte(static_cast<uint8_t>(rng()));
    // Odd rounds use cached tables and even rounds rebuild them, while decryption always goes
    // through DecryptData.
    const auto source = round % 2 ? PermutationSource::Cached : PermutationSource::RebuiltPerPass;
    Bytes c(n + 1);
    ASSERT_TRUE(
        EncryptDataWith(source, c.data(), plain.data(), static_cast<uint16_t>(n), low, high, p));
    for (uint8_t b : c) ASSERT_TRUE(b >= low && b <= high);
    Bytes d(n + 1);
    ASSERT_TRUE(DecryptData(d.data(), c.data(), static_cast<uint16_t>(n + 1), low, high, p));
    ASSERT_EQ(Bytes(d.begin(), d.begin() + static_cast<long>(n)), plain) << "round " << round;
  }
}

TEST(Cipher, CachedAndRebuiltTablesGiveTheSameCiphertext) {
  std::mt19937 rng(7);
  for (uint16_t p : {uint16_t{3}, uint16_t{7}, uint16_t{10}, uint16_t{21}}) {
    Bytes plain(100);
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    Bytes a(101), b(101);
    // Encryption advances the carried byte, so it is set to the same 0x33 before each call; equal
    // outputs then mean the two table sources agree.
    SetCarriedIvByte(0x33);
    ASSERT_TRUE(EncryptDataWith(PermutationSource::Cached, a.data(), plain.data(), 100, 0, 255, p));
    SetCarriedIvByte(0x33);
    ASSERT_TRUE(
        EncryptDataWith(PermutationSource::RebuiltPerPass, b.data(), plain.data(), 100, 0, 255, p));
    EXPECT_EQ(a, b);
  }
}

// Any window of any ciphertext deciphers to what the whole decryption gives
// at those offsets, windows that reach the IV included.
TEST(Cipher, WindowMatchesWholeDecryption) {
  std::mt19937 rng(41);
  const std::vector<std::pair<uint16_t, uint16_t>> ranges = {{0, 255}, {2, 255}, {32, 254}};
  for (int round = 0; round < 2000; ++round) {
    const auto [low, high] = ranges[rng() % ranges.size()];
    const uint16_t passes = static_cast<uint16_t>(rng() % 12);
    const size_t m = 4 + rng() % 1100;
    Bytes c(m);
    // The ciphertext is random bytes within the range, not real encryption output, and DecryptData
    // must accept it, as the assertion below requires.
    for (auto& b : c) b = static_cast<uint8_t>(low + rng() % (high - low + 1));
    Bytes whole = c;
    ASSERT_TRUE(
        DecryptData(whole.data(), whole.data(), static_cast<uint16_t>(m), low, high, passes));
    // first lies in 0..m-2 and count in 1..min(m-1-first, 40), so the window stays within the m -
    // 1 plain positions; for example, m = 10 and first = 6 allow at most 3 bytes.
    const auto first = static_cast<uint16_t>(rng() % (m - 1));
    const auto count = static_cast<uint16_t>(1 + rng() % std::min<size_t>(m - 1 - first, 40));
    Bytes window(count);
    ASSERT_TRUE(DecryptWindow(c.data(), static_cast<uint16_t>(m), low, high, passes, first, count,
                              window.data()));
    ASSERT_EQ(window, Bytes(whole.begin() + first, whole.begin() + first + count))
        << "round " << round;
  }
  uint8_t out[4];
  const Bytes c(10, 'x');
  EXPECT_FALSE(DecryptWindow(c.data(), 10, 0, 255, 7, 8, 2, out));  // beyond the 9 plain bytes
  EXPECT_FALSE(DecryptWindow(c.data(), 3, 0, 255, 7, 0, 1, out));   // no ciphertext
  EXPECT_FALSE(DecryptWindow(c.data(), 10, 0, 255, 7, 0, 0, out));  // nothing asked for
}

}  // namespace
}  // namespace devado
