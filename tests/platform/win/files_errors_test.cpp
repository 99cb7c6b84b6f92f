/*
 * Checks that MakeFolder and AppendFile report failures as the system's own error numbers: a
 * missing parent folder, a name already taken by a file, a file another open still holds, and a
 * missing file when creation is not allowed.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "testing/temp_folder.h"

namespace devado::platform {
namespace {

// Windows' own error numbers.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kSharingViolation = 32;
constexpr int kDirectory = 267;

TEST(Folders, FailuresGiveTheSystemErrorNumber) {
  test_support::TempFolder temp;
  EXPECT_EQ(MakeFolder(temp.File("two/three")), kPathNotFound);
  temp.Write("file", "x");
  EXPECT_EQ(MakeFolder(temp.File("file")), kDirectory);
}

TEST(AppendFile, FailuresGiveTheSystemErrorNumber) {
  test_support::TempFolder temp;
  AppendFile first;
  ASSERT_TRUE(first.Open(temp.File("day.log"), 0));
  AppendFile second;
  // first still holds day.log open, so this second open fails with a sharing violation.
  EXPECT_FALSE(second.Open(temp.File("day.log"), 10));
  EXPECT_EQ(second.Error(), kSharingViolation);

  AppendFile missing;
  EXPECT_FALSE(missing.Open(temp.File("no/day.log"), 0));
  EXPECT_EQ(missing.Error(), kPathNotFound);
  // With false as the third argument, the file is not created, so a name that does not exist yet
  // in an existing folder gives file-not-found rather than path-not-found.
  EXPECT_FALSE(missing.Open(temp.File("new.log"), 0, false));
  EXPECT_EQ(missing.Error(), kFileNotFound);
}

}  // namespace
}  // namespace devado::platform
