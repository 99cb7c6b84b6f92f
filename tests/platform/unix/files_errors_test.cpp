/*
 * Checks that MakeFolder and AppendFile::Open report failures as the system's errno values, so
 * callers can compare them with the <cerrno> constants.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files.h"
#include "testing/temp_folder.h"

namespace devado::platform {
namespace {

TEST(Folders, FailuresGiveTheSystemErrorNumber) {
  test_support::TempFolder temp;
  // The parent folder "two" does not exist, and MakeFolder does not create it.
  EXPECT_EQ(MakeFolder(temp.File("two/three")), ENOENT);
  temp.Write("file", "x");
  EXPECT_EQ(MakeFolder(temp.File("file")), ENOTDIR);
}

// Here the error codes of a failed open are the system's errno values.
TEST(AppendFile, FailuresGiveTheSystemErrorNumber) {
  test_support::TempFolder temp;
  AppendFile first;
  ASSERT_TRUE(first.Open(temp.File("day.log"), 0));
  AppendFile second;
  // While first holds day.log open, a second Open of the same file fails with EWOULDBLOCK.
  EXPECT_FALSE(second.Open(temp.File("day.log"), 10));
  EXPECT_EQ(second.Error(), EWOULDBLOCK);

  AppendFile missing;
  EXPECT_FALSE(missing.Open(temp.File("no/day.log"), 0));
  EXPECT_EQ(missing.Error(), ENOENT);
  // With false as the third argument, opening a file that does not exist fails with ENOENT.
  EXPECT_FALSE(missing.Open(temp.File("new.log"), 0, false));
  EXPECT_EQ(missing.Error(), ENOENT);
}

}  // namespace
}  // namespace devado::platform
