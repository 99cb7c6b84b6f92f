#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace devado::platform {
namespace {

// Windows converts by the code pages the user chose; letters common to the
// usual ones (1252 and 437 or 850) land in their known places.
TEST(SystemCodePage, ConvertsInPlaceAndLeavesAsciiAlone) {
  std::string text = "Sm\xF6rg\xE5sbord 0-9 A-Z a-z";
  ASSERT_TRUE(SystemAnsiToOem(text.data(), text.data(), text.size()));
  EXPECT_EQ(text, "Sm\x94rg\x86sbord 0-9 A-Z a-z");
  ASSERT_TRUE(SystemOemToAnsi(text.data(), text.data(), text.size()));
  EXPECT_EQ(text, "Sm\xF6rg\xE5sbord 0-9 A-Z a-z");

  char into[3] = {};
  ASSERT_TRUE(SystemAnsiToOem("\xC4\xD6", into, 2));  // to another buffer
  EXPECT_EQ(std::string(into), "\x8E\x99");
}

}  // namespace
}  // namespace devado::platform
