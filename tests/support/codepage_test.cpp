/*
 * Tests the ANSI-to-OEM conversion pair byte by byte and on buffers. ASCII passes unchanged, and
 * the listed shared letters and signs map to each other's places. All 256 bytes form a permutation
 * that OemToAnsi undoes. The buffer forms convert in place, using fixed tables where the system
 * offers no conversion.
 */
#include "support/codepage.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/code_page.h"

namespace devado {
namespace {

TEST(CodePage, AsciiIsTheSameInBothSets) {
  for (int c = 0; c < 128; ++c) {
    EXPECT_EQ(AnsiToOem(static_cast<uint8_t>(c)), c);
    EXPECT_EQ(OemToAnsi(static_cast<uint8_t>(c)), c);
  }
}

TEST(CodePage, SharedCharactersMapToTheirPlaceInTheOtherSet) {
  struct Pair {
    uint8_t ansi, oem;
    const char* name;
  };
  const Pair pairs[] = {
      {0xE5, 0x86, "a with ring"},
      {0xC5, 0x8F, "A with ring"},
      {0xE4, 0x84, "a with diaeresis"},
      {0xC4, 0x8E, "A with diaeresis"},
      {0xF6, 0x94, "o with diaeresis"},
      {0xD6, 0x99, "O with diaeresis"},
      {0xF8, 0x9B, "o with stroke"},
      {0xD8, 0x9D, "O with stroke"},
      {0xE6, 0x91, "ae"},
      {0xC6, 0x92, "AE"},
      {0xE9, 0x82, "e with acute"},
      {0xFC, 0x81, "u with diaeresis"},
      {0xDF, 0xE1, "sharp s"},
      {0xA3, 0x9C, "pound sign"},
      {0xA7, 0xF5, "section sign"},
      {0xD7, 0x9E, "multiplication sign"},
      {0x83, 0x9F, "f with hook"},
      {0xA0, 0xFF, "no-break space"},
      {0xFF, 0x98, "y with diaeresis"},
      {0xB5, 0xE6, "micro sign"},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(AnsiToOem(p.ansi), p.oem) << p.name;
    EXPECT_EQ(OemToAnsi(p.oem), p.ansi) << p.name;
  }
}

TEST(CodePage, TheConversionIsAReversiblePermutation) {
  // Collecting the 256 images in a set shows no two bytes share one; with the round trip, the
  // mapping is one-to-one both ways.
  std::set<int> images;
  for (int c = 0; c < 256; ++c) {
    const uint8_t oem = AnsiToOem(static_cast<uint8_t>(c));
    images.insert(oem);
    EXPECT_EQ(OemToAnsi(oem), c);
  }
  EXPECT_EQ(images.size(), 256u);
}

// Letters that the system's code pages, where they apply, place as the
// fixed ones do.
TEST(CodePage, BufferFormsConvertInPlace) {
  char text[] = "Sm\xF6rg\xE5sbord";
  // The length leaves out the terminating zero, so only the text is converted and STREQ still
  // finds the end.
  AnsiToOemBuff(text, text, sizeof text - 1);
  EXPECT_STREQ(text, "Sm\x94rg\x86sbord");
  OemToAnsiBuff(text, text, sizeof text - 1);
  EXPECT_STREQ(text, "Sm\xF6rg\xE5sbord");
}

TEST(CodePage, BufferFormsUseTheFixedSetsWhereTheSystemHasNone) {
  char probe = 'a';
  // A one-byte system conversion that succeeds means the system's pages apply, so the fixed-table
  // result below cannot be checked.
  if (platform::SystemAnsiToOem(&probe, &probe, 1)) GTEST_SKIP() << "the system's code pages apply";
  char text[] = "Sm\xF6rg\xE5sbord \x80";
  AnsiToOemBuff(text, text, sizeof text - 1);
  // The trailing 0x80 shows the fixed table at work: it becomes 0xB0, and the reverse call
  // restores it.
  EXPECT_STREQ(text, "Sm\x94rg\x86sbord \xB0");
  OemToAnsiBuff(text, text, sizeof text - 1);
  EXPECT_STREQ(text, "Sm\xF6rg\xE5sbord \x80");
}

}  // namespace
}  // namespace devado
