/*
 * Checks that failed folder and file calls report one shared set of error codes, each with a text,
 * and how DescribeFileError formats a known and an unknown code. OpenError opens an AppendFile
 * that is expected to fail and returns the code it kept. The test keeps a second AppendFile,
 * `held`, open on day.log for the whole table, so a further open of that file meets a sharing
 * conflict.
 */
#include "platform/file_errors.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "testing/temp_folder.h"

namespace devado::platform {
namespace {

// Expects the open to fail, puts the path into any failure message, and returns the code the file
// recorded for that failure.
int OpenError(const std::string& path, uint32_t wait_ms, bool create) {
  AppendFile file;
  EXPECT_FALSE(file.Open(path, wait_ms, create)) << path;
  return file.Error();
}

// Every backend reports a failed folder or file call with the same code,
// and every code it reports has a text.
TEST(FileErrors, FailuresGiveTheSameCodeOnEverySystem) {
  test_support::TempFolder temp;
  temp.Write("file", "x");
  AppendFile held;
  ASSERT_TRUE(held.Open(temp.File("day.log"), 0));
  struct Case {
    const char* what;
    int code;
    int expected;
  };
  const Case cases[] = {
      {"a folder in a missing folder", MakeFolder(temp.File("two/three")), kPathNotFound},
      {"a folder where a file is", MakeFolder(temp.File("file")), kNotADirectory},
      {"a file held by another", OpenError(temp.File("day.log"), 10, true), kSharingViolation},
      {"a file in a missing folder", OpenError(temp.File("no/day.log"), 0, true), kPathNotFound},
      {"a missing file not to be made", OpenError(temp.File("new.log"), 0, false), kFileNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.expected) << c.what;
    EXPECT_NE(FileErrorCodeText(c.code), nullptr) << c.what;
  }
  EXPECT_EQ(DescribeFileError(kAccessDenied), "system error 5: Access denied");
  EXPECT_EQ(DescribeFileError(1234), "system error 1234");
}

}  // namespace
}  // namespace devado::platform
