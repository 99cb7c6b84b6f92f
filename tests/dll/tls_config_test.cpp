// Section TLS of Devado.ini as the shared library reads it at load: a
// file name without a folder found beside Devado.ini, the exchange run
// inside TLS; settings that cannot be used said once at load, and no
// session connecting, rather than one in plain or with the server
// unchecked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dll/loaded_library.h"
#include "hostlink/sim_harness.h"
#include "library/host.h"
#include "protect/crypt_ini_file.h"
#include "testing/tls_files.h"

namespace devado::test_support {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// One row of the table: the TLS keys written to Devado.ini, the final ReceiveTrans code of one
// transaction (1 with an answer, 6 when TLS fails in these rows), and log texts that must each
// show in exactly one record.
struct ConfigCase {
  const char* name;
  Settings tls;           // section TLS
  int32_t outcome;        // of one transaction
  const char* load_line;  // logged at load; nullptr: none
  const char* session_line;
};

// GoogleTest prints a failing parameter with this, so it shows the case name rather than the
// struct's raw bytes.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class TlsConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(TlsConfig, ReadAtLoad) {
  const ConfigCase& c = GetParam();
  const TlsFiles& files = TlsFiles::Get();
  ASSERT_TRUE(files.Made());
  TempFolder folder;
  // CAFile is given as "ca.pem" without a folder, so the copy must sit beside Devado.ini for the
  // library to find it.
  std::filesystem::copy_file(files.Ca(), folder.File("ca.pem"));
  TCryptIniFile ini(folder.File("Devado.ini"));
  ini.CryptPasses = 21;
  for (const auto& [key, value] : c.tls) ini.WriteCryptString("TLS", key, value);
  // A port of 0 means the simulator did not start; it speaks version 020118 and presents the test
  // server's certificate.
  SimServer sim(
      {"--version", "020118", "--tls-cert", files.ServerCert(), "--tls-key", files.ServerKey()});
  ASSERT_NE(sim.Port(), 0);
  int32_t outcome = 0;
  {
    // Countdown seconds of 100 ms, so the failing rows end quickly.
    LoadedLibrary lib(folder, "", "100");
    Blocks blocks("127.0.0.1", sim.Port());
    const std::string message = Message();
    const int32_t h = lib.SendTrans(blocks.connection, blocks.logon, message.data(),
                                    static_cast<uint16_t>(message.size()));
    ASSERT_GE(h, 32);
    // Codes 0 and 2 mean the session is still running; any other code, or 30 seconds, ends the
    // wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[1024];
    uint16_t len = sizeof buffer;
    while (((outcome = lib.ReceiveTrans(h, buffer, &len)) == 0 || outcome == 2) &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // len is read and written by ReceiveTrans, so it is reset to the whole buffer before each
      // new call.
      len = sizeof buffer;
    }
  }
  EXPECT_EQ(outcome, c.outcome) << sim.Log();
  // Read after the block has unloaded the library, so it holds the records of the whole run.
  const std::vector<LogEntry> log = LogEntriesIn(folder.Path() / "VekLogs");
  // Counts records containing the text, so a record naming it twice still counts once.
  const auto count = [&](const std::string& text) {
    size_t n = 0;
    for (const LogEntry& e : log) n += e.data.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  if (c.load_line != nullptr) {
    EXPECT_EQ(count(c.load_line), 1u) << c.load_line;
  }
  EXPECT_EQ(count(c.session_line), 1u) << c.session_line;
  EXPECT_EQ(sim.Stop(), 0);
}

// "PIN" is replaced by the server key's pin in Cases(); the last row sets no CAFile, so the test
// CA is unknown and verification fails.
const ConfigCase kCases[] = {
    {"CaBesideTheIni",
     {{"Enabled", "1"}, {"CAFile", "ca.pem"}},
     1,
     nullptr,
     "TLS established: TLSv1.3"},
    {"PinAloneWithVerifyOff",
     {{"Enabled", "1"}, {"Verify", "0"}, {"PinSHA256", "PIN"}},
     1,
     nullptr,
     "TLS established"},
    {"VerifyOffWithoutPin",
     {{"Enabled", "1"}, {"Verify", "0"}},
     6,
     "Devado.ini: TLS configuration: Verify is 0 and PinSHA256 is not set",
     "TLS failed: configuration: Verify is 0"},
    {"EnabledNeitherZeroNorOne",
     {{"Enabled", "yes"}, {"CAFile", "ca.pem"}},
     6,
     "Devado.ini: TLS configuration: Enabled must be 0 or 1",
     "TLS failed: configuration: Enabled must be 0 or 1"},
    {"MinVersionTooOld",
     {{"Enabled", "1"}, {"CAFile", "ca.pem"}, {"MinVersion", "1.1"}},
     6,
     "Devado.ini: TLS configuration: MinVersion must be 1.2 or 1.3, not 1.1",
     "TLS failed: configuration: MinVersion"},
    {"SystemStoreDoesNotKnowTheTestCa",
     {{"Enabled", "1"}},
     6,
     nullptr,
     "TLS failed: certificate untrusted"},
};

// The pin of this run's server key, in place of "PIN".
std::vector<ConfigCase> Cases() {
  // A copy, because kCases is const; this runs when the suite is instantiated, so the TLS files
  // are made at that point.
  std::vector<ConfigCase> cases(std::begin(kCases), std::end(kCases));
  for (ConfigCase& c : cases) {
    for (auto& [key, value] : c.tls) {
      if (value == "PIN") value = TlsFiles::Get().ServerPin();
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(, TlsConfig, ::testing::ValuesIn(Cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The logon password in the log, over plain TCP: '*' by default, its
// length kept; as it is with KeepLogonPassword 1. The server gets it as it is.
TEST(LogonPasswordInTheLog, MaskedUnlessKept) {
  // The first pass writes no Devado.ini at all, the second sets KeepLogonPassword to 1.
  for (const char* keep : {"", "1"}) {
    TempFolder folder;
    if (*keep != '\0') {
      TCryptIniFile ini(folder.File("Devado.ini"));
      ini.CryptPasses = 21;
      ini.WriteCryptString("Log", "KeepLogonPassword", keep);
    }
    SimServer sim({"--version", "020118"});
    ASSERT_NE(sim.Port(), 0);
    {
      LoadedLibrary lib(folder, "", "100");
      Blocks blocks("127.0.0.1", sim.Port(), "clerk", "hunter2");
      const std::string message = Message();
      const int32_t h = lib.SendTrans(blocks.connection, blocks.logon, message.data(),
                                      static_cast<uint16_t>(message.size()));
      ASSERT_GE(h, 32);
      // The simulator logging the password shows it reached the server unmasked before the library
      // is unloaded.
      ASSERT_TRUE(sim.WaitLogLines("hunter2"));
    }
    // The password field is 21 characters: "hunter2" and 14 spaces when kept, otherwise 21 '*',
    // padding included.
    const std::string field =
        *keep != '\0' ? "hunter2" + std::string(14, ' ') : std::string(21, '*');
    size_t logons = 0;
    for (const LogEntry& e : LogEntriesIn(folder.Path() / "VekLogs")) {
      if (e.data.find("LOGON$") == std::string::npos) continue;
      ++logons;
      // The LOGON record: "1LOGON$", the user padded to 21 characters ("clerk" and 16 spaces), the
      // password field, then "020117".
      EXPECT_EQ(e.data, "1LOGON$clerk" + std::string(16, ' ') + field + "020117");
    }
    EXPECT_EQ(logons, 1u) << "KeepLogonPassword " << keep;
    EXPECT_EQ(sim.Stop(), 0);
  }
}

}  // namespace
}  // namespace devado::test_support
