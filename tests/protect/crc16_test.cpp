#include "protect/crc16.h"

#include <gtest/gtest.h>

#include <string>

namespace devado {
namespace {

uint16_t CrcOf(const std::string& s) {
  TCrc16 crc;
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
  EXPECT_EQ(CrcOf(std::string(1, '\0')), 0x0000);
}

TEST(Crc16, PiecesGiveTheSameAsTheWhole) {
  TCrc16 crc;
  crc.UpdateBlock("a", 1);
  EXPECT_EQ(crc.UpdateBlock("bc", 2), 0x9738);
  EXPECT_EQ(crc.UpdateByte('d'), CrcOf("abcd"));
}

TEST(Crc16, EmptyOrNegativeCountLeavesValue) {
  TCrc16 crc;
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
