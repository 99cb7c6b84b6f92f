// The library's header before <windows.h>, the order host.h does not take:
// both compile in one C++ unit, GetVersion is kernel32's, and the library's
// is reached through its pointer type. Run with the other Version cases.
#include "devado32.h"
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include "host.h"

namespace {

TEST(Version, ReachedWithTheHeaderBeforeWindowsHeader) {
  EXPECT_NE(::GetVersion(), 0u);
  devado::win32::Dll dll;
  ASSERT_TRUE(dll.Complete());
  int32_t major = 0, minor = 0;
  dll->GetVersion(&major, &minor);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 1);
}

}  // namespace
