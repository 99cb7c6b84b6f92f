// Card numbers in the log of the shared library, as its configuration file
// sets it: masked with "MaskCardNumbers" 1 in section "Log", in every record
// (sent, received, answered locally, written by the host), and never in what
// goes over the wire or back to the host.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dll/loaded_library.h"
#include "library/host.h"
#include "protect/crypt_ini_file.h"
#include "testing/script_server.h"

namespace devado::test_support {
namespace {

constexpr char kSentPan[] = "4111111111111111";
constexpr char kAnsweredPan[] = "5500005555555559";
constexpr char kHostPan[] = "378282246310005";
constexpr char kLocalPan[] = "4012888888881881";

// Polls until the session ends; its final code.
int32_t Outcome(const LoadedLibrary& lib, int32_t h, std::string* answer) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    char buffer[1024];
    uint16_t len = sizeof buffer;
    const int32_t code = lib.ReceiveTrans(h, buffer, &len);
    if (code == 1) answer->assign(buffer, len);
    if ((code != 0 && code != 2) || std::chrono::steady_clock::now() > end) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Polls until the server's acknowledgement of the transaction has been
// taken, so that the answer comes in a read of its own.
void WaitAccepted(const LoadedLibrary& lib, int32_t h) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buffer[1024];
  uint16_t len = sizeof buffer;
  while (lib.ReceiveTrans(h, buffer, &len) == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct MaskSetting {
  const char* name;
  const char* value;  // nullptr: no configuration file
  bool masks;
};

class CardNumbersInTheLog : public ::testing::TestWithParam<MaskSetting> {};

TEST_P(CardNumbersInTheLog, AreMaskedOnlyWhenTheConfigurationSaysSo) {
  const MaskSetting& setting = GetParam();
  TempFolder folder;
  if (setting.value != nullptr) {
    TCryptIniFile ini(folder.File("Devado.ini"));
    ini.CryptPasses = 21;
    ini.WriteCryptString("Log", "MaskCardNumbers", setting.value);
  }
  const std::string message = Message("a10", std::string("PAN ") + kSentPan + " EXP 2512");
  const std::string answer = "A10TERM000100340012005600000OKCARD " + std::string(kAnsweredPan);
  // A request the library answers itself, with the card number among the
  // bytes its answer copies.
  std::string local = Message("a40", std::string(kLocalPan) + std::string(37, ' ') + "0");
  local.resize(88, ' ');
  local += "732862";
  {
    LoadedLibrary lib(folder);
    ScriptServer server;
    Blocks blocks("127.0.0.1", server.Port());
    const int32_t h = lib.SendTrans(blocks.connection, blocks.logon, message.data(),
                                    static_cast<uint16_t>(message.size()));
    ASSERT_GE(h, 32);
    ASSERT_TRUE(server.Accept(30000));
    server.Send("READY$020118");
    ASSERT_TRUE(server.Receive(30000).has_value());
    server.Send("1ACK");
    EXPECT_EQ(server.Receive(30000), "2" + message);
    server.Send("2ACK");
    WaitAccepted(lib, h);
    server.Send("7" + answer);
    EXPECT_EQ(server.Receive(30000), "7ACK");
    server.Send("7EOT");
    std::string got;
    EXPECT_EQ(Outcome(lib, h, &got), 1);
    EXPECT_EQ(got, answer);

    const int32_t l = lib.SendTrans(blocks.connection, blocks.logon, local.data(),
                                    static_cast<uint16_t>(local.size()));
    ASSERT_GE(l, 32);
    EXPECT_EQ(Outcome(lib, l, &got), 1);
    EXPECT_EQ(got.substr(30, 16), kLocalPan);

    const std::string host = std::string("card ") + kHostPan;
    EXPECT_EQ(lib.Get<decltype(::WriteToLog)>("WriteToLog")("HOSTAP", host.data(),
                                                            static_cast<int32_t>(host.size())),
              0);
  }

  // Each card number: how often it shows in full and masked.
  struct Seen {
    const char* pan;
    const char* masked;
    size_t min_records;
    size_t full = 0;
    size_t hidden = 0;
  } seen[] = {{kSentPan, "411111******1111", 1},
              {kAnsweredPan, "550000******5559", 1},
              {kHostPan, "378282*****0005", 1},
              {kLocalPan, "401288******1881", 2}};
  for (const LogEntry& e : LogEntriesIn(folder.Path() / "VekLogs")) {
    for (Seen& s : seen) {
      s.full += e.data.find(s.pan) != std::string::npos ? 1 : 0;
      s.hidden += e.data.find(s.masked) != std::string::npos ? 1 : 0;
    }
  }
  for (const Seen& s : seen) {
    EXPECT_EQ(s.full, setting.masks ? 0 : s.min_records) << s.pan;
    EXPECT_EQ(s.hidden, setting.masks ? s.min_records : 0) << s.pan;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, CardNumbersInTheLog,
                         ::testing::Values(MaskSetting{"NoFile", nullptr, false},
                                           MaskSetting{"Off", "0", false},
                                           MaskSetting{"On", "1", true},
                                           MaskSetting{"OtherValue", "yes", false}),
                         [](const ::testing::TestParamInfo<MaskSetting>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace devado::test_support
