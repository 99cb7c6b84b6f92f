/*
 * Checks, on a system with file modes and symbolic links, that writing a profile value through a
 * link rewrites the file the link points to, leaves the link in place and keeps that file's mode.
 * The fixture wraps WriteProfileValue so that every write goes to test.ini in a fresh temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/profile.h"
#include "testing/temp_folder.h"

namespace devado::platform {
namespace {

// File modes and links, which this system has and Windows does not.
class ProfileFile : public ::testing::Test {
 protected:
  bool Set(const char* section, const char* key, std::string_view value) {
    return WriteProfileValue(section, key, value, folder_.File("test.ini"));
  }

  test_support::TempFolder folder_;
};

TEST_F(ProfileFile, KeepsTheFileModeAndWritesThroughALink) {
  folder_.Write("real.ini", "[S]\nA=1\n");
  std::filesystem::permissions(
      folder_.Path() / "real.ini",
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // test.ini is only a link to real.ini, so a write that replaced test.ini with a new file would
  // fail the is_symlink check below.
  std::filesystem::create_symlink(folder_.Path() / "real.ini", folder_.Path() / "test.ini");
  ASSERT_TRUE(Set("S", "A", "2"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder_.Path() / "test.ini"));
  EXPECT_EQ(folder_.Read("real.ini"), "[S]\nA=2\n");
  EXPECT_EQ(std::filesystem::status(folder_.Path() / "real.ini").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace devado::platform
