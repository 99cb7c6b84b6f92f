// A file-size limit on the host's process: log writes beyond it fail like
// writes to a full disk, whichever thread makes them, and the process lives
// on with no torn record in the log. Run in a child process whose shell set
// the limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "devado32.h"
#include "library/host.h"
#include "platform/process.h"

namespace devado::test_support {
namespace {

constexpr char kChildVariable[] = "DEVADO_FILE_LIMIT_CHILD";

// The child: fills the day's log up to the limit from this (a host) thread,
// then makes the message thread log beyond it, then checks the log.
TEST(FileSizeLimit, Child) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run by FileSizeLimit.WritesFail";
  const std::string data(200, 'x');
  int written = 0;
  while (WriteToLog("TESTER", data.data(), static_cast<int32_t>(data.size())) == 0) {
    ASSERT_LT(++written, 10000) << "no file-size limit in force";
  }
  // A session that cannot open: the message thread logs why, beyond the
  // limit, twice.
  Blocks nowhere("", 0);
  const std::string message = Message();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(SendTrans(nowhere.connection, nowhere.logon, message.data(),
                        static_cast<uint16_t>(message.size()), 0, 0),
              0);
  }
  EXPECT_EQ(WriteToLog("TESTER", "x", 1), 1);

  size_t records = 0;
  for (const LogEntry& e : LogEntries()) {
    EXPECT_EQ(e.kind, LogEntry::Kind::kEnciphered) << "at offset " << e.offset;
    records += e.kind == LogEntry::Kind::kEnciphered ? 1 : 0;
  }
  EXPECT_GE(records, static_cast<size_t>(written));
  std::printf("child survived with %zu whole records\n", records);
}

TEST(FileSizeLimit, WritesFailInsteadOfEndingTheProcess) {
  const std::string self = std::filesystem::absolute(::testing::internal::GetArgvs()[0]).string();
  platform::ChildProcess child;
  // 16 blocks of 512 or 1024 bytes, as the shell counts them.
  ASSERT_TRUE(child.Start(
      "/bin/sh", {"-c", "ulimit -f 16 && exec \"$0\" --gtest_filter=FileSizeLimit.Child", self}, "",
      {std::string(kChildVariable) + "=1"}));
  std::string line, last;
  while (child.ReadLine(line, 60000)) last = line.find("child survived") == 0 ? line : last;
  EXPECT_EQ(child.Wait(60000), 0) << "153 is the end by SIGXFSZ";
  EXPECT_EQ(last.find("child survived"), 0u) << last;
}

}  // namespace
}  // namespace devado::test_support
