/*
 * Exercises the file helpers: MatchesPattern's wildcard and case rules, MakeFolder's results,
 * ListFolder's filtering, RemoveFile, and AppendFile's hold on the file it has open. Each test
 * works in its own TempFolder, so file names repeat freely across tests.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "testing/temp_folder.h"

namespace devado::platform {
namespace {

TEST(MatchesPattern, WildcardsAndCase) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // Rows are name, pattern and expected result. '*' spans any run, including none, and '?' exactly
  // one character. Case is ignored, and the whole name must match, so 'a.log.bak' and 'a.logx'
  // fail '*.log'. An empty pattern does not match 'x'.
  const Case cases[] = {
      {"20261207.log", "*.log", true},
      {"20261207.LOG", "*.log", true},
      {".log", "*.log", true},
      {"a.log.bak", "*.log", false},
      {"alog", "*.log", false},
      {"a.logx", "*.log", false},
      {"a.b.log", "*.log", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"", "*", true},
      {"x", "", false},
      {"aaa.log", "*a*.log", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
}

TEST(Folders, MakeListAndDelete) {
  test_support::TempFolder temp;
  EXPECT_EQ(MakeFolder(temp.File("one")), 0);
  EXPECT_EQ(MakeFolder(temp.File("one")), 0);        // exists already
  EXPECT_NE(MakeFolder(temp.File("two/three")), 0);  // the system's code: see the backend tests
  temp.Write("file", "x");
  EXPECT_NE(MakeFolder(temp.File("file")), 0);

  temp.Write("a.log", "x");
  temp.Write("B.LOG", "x");
  auto names = ListFolder(temp.Folder(), "*.log");
  // The test does not rely on ListFolder's order, so the names are sorted first; byte order puts
  // 'B.LOG' before 'a.log'.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.LOG", "a.log"}));
  // A folder that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(ListFolder(temp.File("missing"), "*").empty());

  EXPECT_TRUE(RemoveFile(temp.File("a.log")));
  EXPECT_FALSE(std::filesystem::exists(temp.File("a.log")));
  // Removing a file that is already gone reports false.
  EXPECT_FALSE(RemoveFile(temp.File("a.log")));
}

TEST(AppendFile, AppendsAndHoldsTheFileForItself) {
  test_support::TempFolder temp;
  AppendFile first;
  ASSERT_TRUE(first.Open(temp.File("day.log"), 0));
  EXPECT_TRUE(first.Append("abc", 3));

  AppendFile second;
  // A 10 ms wait is not enough while `first` holds the file. Missing() then tells this case apart
  // from a path that does not exist.
  EXPECT_FALSE(second.Open(temp.File("day.log"), 10));
  EXPECT_FALSE(second.Missing());  // held, not missing
  first.Close();
  ASSERT_TRUE(second.Open(temp.File("day.log"), 0));
  EXPECT_TRUE(second.Append("def", 3));
  second.Close();
  EXPECT_EQ(temp.Read("day.log"), "abcdef");

  AppendFile missing;
  EXPECT_FALSE(missing.Open(temp.File("no/day.log"), 0));
  EXPECT_TRUE(missing.Missing());
  EXPECT_FALSE(missing.Append("x", 1));
  // Without `create` a missing file stays missing.
  EXPECT_FALSE(missing.Open(temp.File("new.log"), 0, false));
  EXPECT_TRUE(missing.Missing());
  EXPECT_FALSE(std::filesystem::exists(temp.File("new.log")));
}

}  // namespace
}  // namespace devado::platform
