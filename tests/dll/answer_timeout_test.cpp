// How long an accepted transaction's answer is awaited, as the shared
// library reads it at load: "AnswerTimeout" in section "Session" of
// Devado.ini, or DEVADO_ANSWER_TIMEOUT before it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "dll/loaded_library.h"
#include "library/host.h"
#include "protect/crypt_ini_file.h"
#include "testing/script_server.h"

namespace devado::test_support {
namespace {

struct TimeoutSetting {
  const char* name;
  const char* ini;          // AnswerTimeout in Devado.ini
  const char* environment;  // DEVADO_ANSWER_TIMEOUT; nullptr: unset
};

class AnswerTimeout : public ::testing::TestWithParam<TimeoutSetting> {};

// A server silent after accepting the transaction: the session ends with 7
// once the seconds set have run (250 ms each here: short enough for a quick
// test, long enough that a starved server still answers each frame before
// the library's 3-second countdown asks again).
TEST_P(AnswerTimeout, EndsASilentServersSessionWithSeven) {
  const TimeoutSetting& setting = GetParam();
  TempFolder folder;
  TCryptIniFile ini(folder.File("Devado.ini"));
  ini.CryptPasses = 21;
  ini.WriteCryptString("Session", "AnswerTimeout", setting.ini);
  if (setting.environment != nullptr) ::setenv("DEVADO_ANSWER_TIMEOUT", setting.environment, 1);
  int32_t outcome = 0;
  {
    LoadedLibrary lib(folder, "", "250");
    ::unsetenv("DEVADO_ANSWER_TIMEOUT");
    ScriptServer server;
    Blocks blocks("127.0.0.1", server.Port());
    const std::string message = Message();
    const int32_t h = lib.SendTrans(blocks.connection, blocks.logon, message.data(),
                                    static_cast<uint16_t>(message.size()));
    ASSERT_GE(h, 32);
    ASSERT_TRUE(server.Accept(30000));
    server.Send("READY$020118");
    ASSERT_TRUE(server.Receive(30000).has_value());
    server.Send("1ACK");
    ASSERT_TRUE(server.Receive(30000).has_value());
    server.Send("2ACK");
    EXPECT_TRUE(server.WaitClosed(30000));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[64];
    uint16_t len = sizeof buffer;
    while ((outcome = lib.ReceiveTrans(h, buffer, &len)) <= 2 &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_EQ(outcome, 7);
  size_t logged = 0;
  for (const LogEntry& e : LogEntriesIn(folder.Path() / "VekLogs")) {
    logged += e.data.find("No answer within") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(logged, 1u);
}

INSTANTIATE_TEST_SUITE_P(Settings, AnswerTimeout,
                         ::testing::Values(TimeoutSetting{"ini", "4", nullptr},
                                           TimeoutSetting{"environment", "100000", "4"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace devado::test_support
