// No descriptor left in the host's process: a send gives 0 and says why
// (its cause, the socket error), and the log, which cannot open its file
// either, says once on standard error that records are lost and, once it
// can write again, how many. Run in a child process whose shell set a low
// limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devado32.h"
#include "library/entry_points.h"
#include "library/host.h"
#include "log/log.h"
#include "platform/process.h"
#include "testing/script_server.h"

namespace devado::test_support {
namespace {

constexpr char kChildVariable[] = "DEVADO_DESCRIPTOR_LIMIT_CHILD";

TEST(DescriptorLimit, Child) {
  if (std::getenv(kChildVariable) == nullptr)
    GTEST_SKIP() << "run by DescriptorLimit.SendSaysWhyAndTheLogCountsWhatItLost";
  ScriptServer server;
  Blocks blocks("127.0.0.1", server.Port());
  const std::string message = Message();
  ::testing::internal::CaptureStderr();
  // The day's file stays open from the earlier writes and would take the
  // records: the log has to open it again, as after a new date.
  CloseLogFile();
  std::vector<std::FILE*> held;
  while (std::FILE* f = std::fopen("/dev/null", "r")) {
    held.push_back(f);
    if (held.size() > 100000u) break;  // no limit in force: the checks below fail
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(SendTrans(blocks.connection, blocks.logon, message.data(),
                        static_cast<uint16_t>(message.size()), 0, 0),
              0);
    EXPECT_EQ(SendRefusal(), 10024);  // Too many open files
  }
  for (std::FILE* f : held) std::fclose(f);
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Said once, however many records were lost.
  EXPECT_EQ(said.find("DevAdo32: cannot write the log file "), 0u) << said;
  EXPECT_NE(said.find("(system error 4: Too many open files); log records are lost until it can "
                      "be written\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("DevAdo32:", 1), std::string::npos) << said;
  ASSERT_EQ(WriteToLog("TESTER", "back", 4), 0);
  const std::vector<LogEntry> log = LogEntries();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].data, "back");
  EXPECT_EQ(log.back().data.rfind("Log records lost: ", 0), 0u) << log.back().data;
  std::printf("child done\n");
}

TEST(DescriptorLimit, SendSaysWhyAndTheLogCountsWhatItLost) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' runtime needs descriptors of its own to check memory,
  // and reports what it cannot check as a fault.
  GTEST_SKIP() << "not with the sanitizers";
#endif
  const std::string self = std::filesystem::absolute(::testing::internal::GetArgvs()[0]).string();
  platform::ChildProcess child;
  ASSERT_TRUE(child.Start(
      "/bin/sh", {"-c", "ulimit -n 64 && exec \"$0\" --gtest_filter=DescriptorLimit.Child", self},
      "", {std::string(kChildVariable) + "=1"}));
  std::string line, output;
  while (child.ReadLine(line, 60000)) output += line + "\n";
  EXPECT_EQ(child.Wait(60000), 0) << output;
  EXPECT_NE(output.find("child done"), std::string::npos) << output;
}

}  // namespace
}  // namespace devado::test_support
