/*
 * Runs real system programs through ChildProcess. ReadLine returns standard output one line at a
 * time within a time limit and returns false at end of output. Wait returns the exit code. Start
 * can send standard error to a file and add or replace environment entries.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_folder.h"

namespace devado::platform {
namespace {

TEST(ChildProcess, ReadsLinesAndCollectsTheExitCode) {
  test_support::TempFolder folder;
  ChildProcess child;
  // The second line ends in \r\n and comes back as "two", so the carriage return is stripped too.
  ASSERT_TRUE(child.Start("/bin/sh", {"-c", "printf 'one\\ntwo\\r\\n'; echo oops >&2; exit 3"},
                          folder.File("err")));
  std::string line;
  ASSERT_TRUE(child.ReadLine(line, 5000));
  EXPECT_EQ(line, "one");
  ASSERT_TRUE(child.ReadLine(line, 5000));
  EXPECT_EQ(line, "two");
  EXPECT_FALSE(child.ReadLine(line, 5000));  // end of output
  EXPECT_EQ(child.Wait(5000), 3);
  EXPECT_FALSE(child.Running());
  EXPECT_EQ(folder.Read("err"), "oops\n");
}

TEST(ChildProcess, EnvironmentEntriesAreAddedOrReplaced) {
  ChildProcess child;
  // The empty third argument gives no error file. HOME replaces the inherited value, and a value
  // that itself contains = is kept whole.
  ASSERT_TRUE(child.Start("/bin/sh", {"-c", "echo \"$HOME|$DEVADO_TEST_VALUE\""}, "",
                          {"HOME=/elsewhere", "DEVADO_TEST_VALUE=a=b"}));
  std::string line;
  ASSERT_TRUE(child.ReadLine(line, 5000));
  EXPECT_EQ(line, "/elsewhere|a=b");
  EXPECT_EQ(child.Wait(5000), 0);
}

TEST(ChildProcess, InputCloseAndSignals) {
  {
    ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/cat", {}));
    std::string line;
    EXPECT_FALSE(child.ReadLine(line, 50));  // nothing yet: a time-out
    EXPECT_FALSE(child.Wait(50));
    child.CloseInput();
    EXPECT_EQ(child.Wait(5000), 0);
  }
  {
    ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sleep", {"30"}));
    EXPECT_TRUE(child.Terminate());
    // The default terminate signal, 15, comes back in the shell's form as 128 + 15.
    EXPECT_EQ(child.Wait(5000), 128 + 15);
  }
  {
    ChildProcess child;  // ended and collected by the destructor
    ASSERT_TRUE(child.Start("/bin/sleep", {"30"}));
  }
  ChildProcess missing;
  // A program that cannot be started makes Start fail and leaves nothing running.
  EXPECT_FALSE(missing.Start("/nonexistent/program", {}));
  EXPECT_FALSE(missing.Running());
}

}  // namespace
}  // namespace devado::platform
