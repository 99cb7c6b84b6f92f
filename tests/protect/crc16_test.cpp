/*
 * Checks TCrc16 against fixed values and against Crc16Bytewise, the byte-at-a-time form that the
 * eight-byte steps in UpdateBlock must equal. A TCrc16 starts from zero, carries its value across
 * UpdateByte and UpdateBlock calls, and returns the new value from each, so a message can be fed
 * in pieces.
 */
#include "protect/crc16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace devado {
namespace {

uint16_t CrcOf(const std::string& s) {
  TCrc16 crc;
  // A new object already holds zero, as EmptyOrNegativeCountLeavesValue shows; Reset makes the
  // helper independent of that.
  crc.Reset();
  return crc.UpdateBlock(s.data(), static_cast<int32_t>(s.size()));
}

TEST(Crc16, TableEntries) {
  EXPECT_EQ(kCrc16Table[0], 0x0000);
  EXPECT_EQ(kCrc16Table[1], 0xC0C1);
  EXPECT_EQ(kCrc16Table[128], 0xA001);
  EXPECT_EQ(kCrc16Table[255], 0x4040);
}

TEST(Crc16, CheckValues) {
  EXPECT_EQ(CrcOf("123456789"), 0xBB3D);
  EXPECT_EQ(CrcOf("A"), 0x30C0);
  EXPECT_EQ(CrcOf("abc"), 0x9738);
  // A zero byte fed from zero stays zero, because table entry 0 is zero.
  EXPECT_EQ(CrcOf(std::string(1, '\0')), 0x0000);
  // Long enough for the eight-byte steps, with a tail of three bytes.
  EXPECT_EQ(CrcOf("The quick brown fox jumps over the lazy dog"), 0xFCDF);
  std::string ramp;
  // 1024 bytes make 128 eight-byte steps with no tail.
  for (int i = 0; i < 1024; ++i) ramp.push_back(static_cast<char>(i & 0xFF));
  EXPECT_EQ(CrcOf(ramp), 0x3840);
}

// The eight-byte steps against the byte-wise definition: every length up to
// a frame's and beyond, every alignment, from any running value.
TEST(Crc16, BlockMatchesBytewiseAtEveryLengthAndAlignment) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(1100);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (int offset = 0; offset < 8; ++offset) {
    for (int len = 0; len <= 1060; ++len) {
      // Feeding two random bytes first sets a random running value, so the steps are checked from
      // starting values other than zero.
      const auto start = static_cast<uint16_t>(rng());
      TCrc16 crc;
      crc.UpdateByte(static_cast<uint8_t>(start));
      crc.UpdateByte(static_cast<uint8_t>(start >> 8));
      const uint16_t before = crc.Value();
      ASSERT_EQ(crc.UpdateBlock(data.data() + offset, len),
                Crc16Bytewise(before, data.data() + offset, len))
          << "offset " << offset << " length " << len;
    }
  }
}

TEST(Crc16, PiecesGiveTheSameAsTheWhole) {
  TCrc16 crc;
  crc.UpdateBlock("a", 1);
  EXPECT_EQ(crc.UpdateBlock("bc", 2), 0x9738);
  EXPECT_EQ(crc.UpdateByte('d'), CrcOf("abcd"));
}

TEST(Crc16, EmptyOrNegativeCountLeavesValue) {
  TCrc16 crc;
  // A new object holds zero, and a zero count returns that value unchanged.
  EXPECT_EQ(crc.UpdateBlock("x", 0), 0);
  crc.UpdateBlock("abc", 3);
  EXPECT_EQ(crc.UpdateBlock("zz", -5), 0x9738);
  EXPECT_EQ(crc.UpdateBlock(nullptr, 10), 0x9738);
  crc.Reset();
  EXPECT_EQ(crc.Value(), 0);
}

TEST(Crc16, SharedInstanceIsOne) { EXPECT_EQ(&SharedCrc16(), &SharedCrc16()); }

}  // namespace
}  // namespace devado
