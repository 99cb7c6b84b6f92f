// TLS through DevAdo32.dll on the system's stack (SChannel), against the
// Linux simulator speaking TLS and against stand-ins that break the
// handshake. Each case writes section TLS of Devado.ini and runs one
// transaction in a process of its own (the library reads the file once per
// process), then reads what the library logged. Every handshake that fails
// ends the session with 6 and its cause in the log, before a single
// protocol byte has gone out; the driver (tests/wine/win32_host.sh) makes
// the certificates with OpenSSL's tool and starts the simulators, and checks
// afterwards that no frame reached the simulators that had to be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "log/log_reader.h"
#include "protect/crypt_ini_file.h"
#include "stand_in.h"
#include "tls_host.h"

namespace devado::win32 {
namespace {

// Below the driver's own limit, so that a child that hangs is named.
constexpr DWORD kChildWaitMs = 150000;
constexpr int32_t kConfigPasses = 21;
constexpr char kCaBesideTheIni[] = "devado-test-ca.pem";

using Settings = std::vector<std::pair<std::string, std::string>>;

// Wine's SChannel: TLS 1.2 only, and no PFX with an EC key.
bool OnWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

std::string HostFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

std::string WindowsFolder() {
  char path[MAX_PATH];
  const UINT n = GetWindowsDirectoryA(path, MAX_PATH);
  return std::string(path, n) + "\\";
}

// Every record of the library's log files, oldest file first.
std::vector<LogEntry> LogEntries() {
  const std::string folder = HostFolder() + "VekLogs\\";
  std::vector<std::string> files;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*.log").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      files.push_back(folder + found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  std::sort(files.begin(), files.end());
  std::vector<LogEntry> entries;
  for (const std::string& file : files) {
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    std::string bytes;
    char block[65536];
    DWORD got = 0;
    while (ReadFile(h, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    CloseHandle(h);
    LogReader reader;
    reader.Feed(bytes, entries);
    reader.Finish(entries);
  }
  return entries;
}

struct ChildOutcome {
  int32_t state = -1;
  size_t answer_size = 0;
  DWORD status = 0;
  int32_t reason = -1;  // GetTransReason at the final notification
  std::string reason_text;
};

// What the child wrote of the session's cause: the number, a line break,
// the words.
void ReadReason(const std::string& file, ChildOutcome& outcome) {
  HANDLE h =
      CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "the child wrote no cause";
    return;
  }
  char bytes[1024];
  DWORD got = 0;
  const bool read = ReadFile(h, bytes, sizeof bytes, &got, nullptr) != 0;
  CloseHandle(h);
  const std::string text(bytes, read ? got : 0);
  const size_t line_end = text.find('\n');
  if (line_end == std::string::npos) {
    ADD_FAILURE() << "the child's cause is unreadable: " << text;
    return;
  }
  outcome.reason = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
  outcome.reason_text = text.substr(line_end + 1);
}

// The transaction, in a process of its own: this program with
// --transaction PORT FILE.
ChildOutcome RunChild(int32_t port) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  const std::string reason_file = HostFolder() + "tls-reason.txt";
  DeleteFileA(reason_file.c_str());
  std::string command = "\"" + std::string(exe) + "\" --transaction " + std::to_string(port) +
                        " \"" + reason_file + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ChildOutcome outcome;
  if (!CreateProcessA(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start the child: error " << GetLastError();
    return outcome;
  }
  CloseHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, kChildWaitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    ADD_FAILURE() << "the child did not end in " << kChildWaitMs << " ms";
  } else {
    GetExitCodeProcess(process.hProcess, &outcome.status);
    if (outcome.status < static_cast<DWORD>(kChildFailed)) {
      outcome.state = static_cast<int32_t>(outcome.status % 16);
      outcome.answer_size = outcome.status / 16;
      ReadReason(reason_file, outcome);
    }
  }
  CloseHandle(process.hProcess);
  return outcome;
}

enum Peer : uint8_t { kSim, kGarbage, kSilent };

// A connection that the server reset or closed: a socket error or
// DV_REASON_DISCONNECTED, as Wine reports a reset now and then as a close.
constexpr int32_t kConnectionLost = -2;

struct TlsCase {
  std::string name;
  Settings tls;     // section TLS; "{dir}" is the certificates' folder, "{pin}" the pin
  Peer peer;        // a simulator, or a stand-in
  std::string sim;  // the simulator's name
  int32_t final_state;
  int32_t reason;    // GetTransReason's cause, or kConnectionLost
  std::string line;  // in the log, once per connection tried
  size_t connections = 1;
  size_t answer_size = 0;  // 0: the simulator's usual answer
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

std::string Expand(std::string value) {
  for (const auto& [mark, by] :
       {std::pair<std::string, std::string>{"{dir}", Env("DEVADO_TLS_DIR")},
        {"{pin}", Env("DEVADO_TLS_PIN")}}) {
    for (size_t at; (at = value.find(mark)) != std::string::npos;)
      value.replace(at, mark.size(), by);
  }
  return value;
}

// Devado.ini in the Windows folder with just this section TLS.
void WriteIni(const Settings& tls) {
  const std::string path = WindowsFolder() + "Devado.ini";
  DeleteFileA(path.c_str());
  TCryptIniFile ini(path);
  ini.CryptPasses = kConfigPasses;
  for (const auto& [key, value] : tls) ini.WriteCryptString("TLS", key, Expand(value));
}

class Tls : public ::testing::TestWithParam<TlsCase> {
 protected:
  static void SetUpTestSuite() {
    CopyFileA(Expand("{dir}/ca.pem").c_str(), (WindowsFolder() + kCaBesideTheIni).c_str(), FALSE);
  }
  static void TearDownTestSuite() {
    DeleteFileA((WindowsFolder() + kCaBesideTheIni).c_str());
    DeleteFileA((WindowsFolder() + "Devado.ini").c_str());
  }
};

TEST_P(Tls, EndsAsTheStackAllows) {
  const TlsCase& c = GetParam();
  ASSERT_FALSE(Env("DEVADO_TLS_DIR").empty()) << "no certificates: run by tests/wine";
  WriteIni(c.tls);
  std::unique_ptr<StandIn> stand_in;
  int32_t port = 0;
  if (c.peer == kSim) {
    port = SimPort(c.sim.c_str());
    ASSERT_NE(port, 0) << "no simulator " << c.sim;
  } else {
    stand_in = std::make_unique<StandIn>(c.peer == kGarbage ? StandIn::Mode::kGarbage
                                                            : StandIn::Mode::kSilent);
    port = stand_in->Port();
    ASSERT_NE(port, 0);
  }
  const size_t first = LogEntries().size();
  const ChildOutcome outcome = RunChild(port);
  EXPECT_EQ(outcome.state, c.final_state) << "child status " << outcome.status;
  if (c.reason == kConnectionLost) {
    EXPECT_TRUE((outcome.reason >= 10000 && outcome.reason < 12000) ||
                outcome.reason == DV_REASON_DISCONNECTED)
        << outcome.reason << " " << outcome.reason_text;
  } else {
    EXPECT_EQ(outcome.reason, c.reason) << std::hex << outcome.reason << " " << outcome.reason_text;
  }
  // A TLS cause in words is the log's line (a silent server's is that of
  // the tries without "READY").
  if (c.reason >= DV_REASON_TLS_CONFIG && c.reason <= DV_REASON_TLS_VERSION) {
    EXPECT_NE(outcome.reason_text.find(c.line), std::string::npos) << outcome.reason_text;
  }
  if (c.final_state == DV_ANSWER_READY) {
    const size_t expected = c.answer_size != 0 ? c.answer_size : SimAnswer("a10", kTlsData).size();
    EXPECT_EQ(outcome.answer_size, expected);
  }
  if (stand_in != nullptr) {
    const std::vector<std::vector<uint8_t>> streams = stand_in->Stop();
    EXPECT_EQ(streams.size(), c.connections);
    for (const std::vector<uint8_t>& stream : streams) {
      EXPECT_TRUE(OnlyHandshakeRecords(stream)) << stream.size() << " bytes";
    }
  }

  std::vector<std::string> lines;
  const std::vector<LogEntry> entries = LogEntries();
  for (size_t i = first; i < entries.size(); ++i) lines.push_back(entries[i].data);
  const auto with = [&](const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& l : lines) {
      if (l.find(text) != std::string::npos) found.push_back(l);
    }
    return found;
  };
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  // Said once per connection, each time with "TLS".
  const std::vector<std::string> said = with(c.line);
  EXPECT_EQ(said.size(), std::max<size_t>(c.connections, 1)) << c.line << "\n" << all;
  EXPECT_EQ(with("Connecting to Server").size(), c.connections) << all;
  if (c.line.rfind("TLS established", 0) == 0) {
    for (const std::string& l : said) {
      EXPECT_NE(l.find(", server CN=localhost"), std::string::npos) << l;
      EXPECT_EQ(l.find(", , "), std::string::npos) << "no cipher named: " << l;
    }
  } else {
    EXPECT_TRUE(with("TLS established").empty()) << all;
  }
  if (c.final_state == 6) {
    EXPECT_TRUE(with("LOGON").empty()) << all;
  }
  // The password crossed the link, and stayed out of the log.
  EXPECT_TRUE(with("secret").empty()) << all;
}

const Settings kGood = {{"Enabled", "1"}, {"CAFile", "{dir}/ca.pem"}};

Settings Good(Settings more) {
  Settings s = kGood;
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

std::vector<TlsCase> Cases() {
  const bool wine = OnWine();
  // What this stack negotiates with a server that offers TLS 1.3.
  const std::string established =
      std::string("TLS established: ") + (wine ? "TLSv1.2" : "TLSv1.3") + ", ";
  const std::string no_tls13 =
      "TLS failed: configuration: MinVersion 1.3 asks for TLS 1.3, which this system's TLS "
      "stack does not offer";
  constexpr int32_t kReady = DV_REASON_ANSWER_READY;
  std::vector<TlsCase> cases = {
      // The exchange in its three forms, the frames merged and split inside
      // the records and damaged, as on a plain connection.
      {"OldestForm", kGood, kSim, "OLD", 1, kReady, established},
      {"Form020117", kGood, kSim, "V020117", 1, kReady, established},
      {"Form020118", kGood, kSim, "V020118", 1, kReady, established},
      {"AckAndAnswerInOneRecord", kGood, kSim, "TWOFRAMES", 1, kReady, established},
      {"AnswerInTwoRecords", kGood, kSim, "SPLIT", 1, kReady, established},
      {"AnswerInRecordsOf10Bytes", kGood, kSim, "PIECES", 1, kReady, established},
      {"LongestAnswerMergedWithAckAndEot", kGood, kSim, "LONGEST", 1, kReady, established, 1, 1024},
      {"NoiseJoinedWithTheAnswer", kGood, kSim, "NOISE", 1, kReady, established},
      {"DamagedAnswerAskedForAgain", kGood, kSim, "DAMAGE", 1, kReady, established},
      {"TransactionRefusedTwice", kGood, kSim, "NAK", 1, kReady, established},
      {"ErrorInPlaceOfTheAnswer", kGood, kSim, "ERROR", 7, DV_REASON_SERVER_ERROR, established},
      {"ResetInPlaceOfTheAnswer", kGood, kSim, "RESET", 4, kConnectionLost, established},
      {"ClosedInPlaceOfTheAnswer", kGood, kSim, "CLOSE", 4, kConnectionLost, established},
      // The server's name instead of its address, sent as SNI.
      {"ServerNameMatched", Good({{"ServerName", "LocalHost"}}), kSim, "GOOD", 1, kReady,
       established},
      {"CaBesideTheIni",
       {{"Enabled", "1"}, {"CAFile", kCaBesideTheIni}},
       kSim,
       "GOOD",
       1,
       kReady,
       established},
      // The pin alone takes a server whose chain nobody vouches for; pin and
      // chain together take the right one.
      {"PinAloneWithVerifyOff",
       {{"Enabled", "1"},
        {"Verify", "0"},
        {"PinSHA256", "{pin}"},
        {"CAFile", "{dir}/other-ca.pem"}},
       kSim,
       "GOOD",
       1,
       kReady,
       established},
      {"PinAndChain", Good({{"PinSHA256", "{pin}"}}), kSim, "GOOD", 1, kReady, established},
      // Client certificates, in each form Windows reads, where the server
      // demands one.
      {"ClientPfx3Des", Good({{"CertFile", "{dir}/client.pfx"}, {"KeyPassword", "pfx pass"}}), kSim,
       "MUTUAL", 1, kReady, established},
      {"ClientPfxAes", Good({{"CertFile", "{dir}/client-aes.pfx"}, {"KeyPassword", "pfx pass"}}),
       kSim, "MUTUAL", 1, kReady, established},
      {"ClientPemPkcs8Key",
       Good({{"CertFile", "{dir}/client.pem"}, {"KeyFile", "{dir}/client.key"}}), kSim, "MUTUAL", 1,
       kReady, established},
      {"ClientPemPkcs1Key",
       Good({{"CertFile", "{dir}/client.pem"}, {"KeyFile", "{dir}/client-rsa.key"}}), kSim,
       "MUTUAL", 1, kReady, established},
      {"ClientPemCertificateAndKeyInOneFile", Good({{"CertFile", "{dir}/client-both.pem"}}), kSim,
       "MUTUAL", 1, kReady, established},
      wine ? TlsCase{"ClientPfxEcKey",
                     Good({{"CertFile", "{dir}/client-ec.pfx"}, {"KeyPassword", "pfx pass"}}), kSim,
                     "MUTUAL", 6, DV_REASON_TLS_CONFIG,
                     "TLS failed: configuration: CertFile " + Expand("{dir}/client-ec.pfx") +
                         " cannot be read (a PFX this system cannot import",
                     0}
           : TlsCase{"ClientPfxEcKey",
                     Good({{"CertFile", "{dir}/client-ec.pfx"}, {"KeyPassword", "pfx pass"}}), kSim,
                     "MUTUAL", 1, kReady, established},
      wine ? TlsCase{"MinVersion13", Good({{"MinVersion", "1.3"}}), kSim, "GOOD", 6,
                     DV_REASON_TLS_CONFIG, no_tls13, 0}
           : TlsCase{"MinVersion13", Good({{"MinVersion", "1.3"}}), kSim, "GOOD", 1, kReady,
                     "TLS established: TLSv1.3, "},
      // Every handshake that fails: 6, the cause, no protocol byte.
      {"UntrustedCa",
       {{"Enabled", "1"}, {"CAFile", "{dir}/other-ca.pem"}},
       kSim,
       "REFUSED",
       6,
       DV_REASON_TLS_UNTRUSTED,
       "TLS failed: certificate untrusted"},
      {"SystemStoreDoesNotKnowTheTestCa",
       {{"Enabled", "1"}},
       kSim,
       "REFUSED",
       6,
       DV_REASON_TLS_UNTRUSTED,
       "TLS failed: certificate untrusted"},
      {"WrongServerName", Good({{"ServerName", "elsewhere.example"}}), kSim, "REFUSED", 6,
       DV_REASON_TLS_NAME,
       "TLS failed: name mismatch: the server certificate is not for elsewhere.example"},
      {"AddressNotInTheCertificate", kGood, kSim, "NAMEONLY", 6, DV_REASON_TLS_NAME,
       "TLS failed: name mismatch: the server certificate is not for 127.0.0.1"},
      {"Expired", kGood, kSim, "EXPIRED", 6, DV_REASON_TLS_EXPIRED,
       "TLS failed: certificate expired"},
      {"WrongPin", Good({{"PinSHA256", std::string(64, '0')}}), kSim, "REFUSED", 6,
       DV_REASON_TLS_PIN, "TLS failed: pin mismatch"},
      {"PinWithoutVerify",
       {{"Enabled", "1"}, {"Verify", "0"}},
       kSim,
       "REFUSED",
       6,
       DV_REASON_TLS_CONFIG,
       "TLS failed: configuration: Verify is 0 and PinSHA256 is not set",
       0},
      {"UnreadableCaFile",
       {{"Enabled", "1"}, {"CAFile", "{dir}/missing.pem"}},
       kSim,
       "REFUSED",
       6,
       DV_REASON_TLS_CONFIG,
       "TLS failed: configuration: CAFile",
       0},
      {"MissingClientCertificate", kGood, kSim, "CLIENTCA", 6, DV_REASON_TLS_HANDSHAKE,
       "TLS failed: client certificate refused by the server"},
      {"ServerOffersOnlyTls11", kGood, kSim, "TLS11", 6, DV_REASON_TLS_VERSION,
       "TLS failed: version"},
      wine ? TlsCase{"MinVersion13AgainstTls12", Good({{"MinVersion", "1.3"}}), kSim, "TLS12", 6,
                     DV_REASON_TLS_CONFIG, no_tls13, 0}
           : TlsCase{"MinVersion13AgainstTls12", Good({{"MinVersion", "1.3"}}), kSim, "TLS12", 6,
                     DV_REASON_TLS_VERSION, "TLS failed: version"},
      {"GarbageInPlaceOfServerHello", kGood, kGarbage, "", 6, DV_REASON_TLS_HANDSHAKE,
       "TLS failed: no TLS from the server"},
      // The handshake never ends: the countdown's tries, as without TLS.
      {"SilentAfterClientHello", kGood, kSilent, "", 6, DV_REASON_NO_READY,
       "TLS handshake not completed in time", 4},
      // Client certificates Windows cannot use: no connection at all.
      {"WrongPfxPassword", Good({{"CertFile", "{dir}/client.pfx"}, {"KeyPassword", "wrong"}}), kSim,
       "REFUSED", 6, DV_REASON_TLS_CONFIG, "TLS failed: configuration: CertFile", 0},
      {"EcKeyInPem",
       Good({{"CertFile", "{dir}/client-ec.pem"}, {"KeyFile", "{dir}/client-ec.key"}}), kSim,
       "REFUSED", 6, DV_REASON_TLS_CONFIG, "holds an EC key that Windows does not read in PEM", 0},
      {"EncryptedPemKey",
       Good({{"CertFile", "{dir}/client.pem"},
             {"KeyFile", "{dir}/client-encrypted.key"},
             {"KeyPassword", "pem pass"}}),
       kSim, "REFUSED", 6, DV_REASON_TLS_CONFIG, "holds an encrypted key; Windows reads", 0},
      {"KeyOfAnotherCertificate",
       Good({{"CertFile", "{dir}/client.pem"}, {"KeyFile", "{dir}/other-rsa.key"}}), kSim,
       "REFUSED", 6, DV_REASON_TLS_CONFIG,
       "TLS failed: configuration: KeyFile " + Expand("{dir}/other-rsa.key") +
           " does not belong to CertFile",
       0},
  };
  return cases;
}

INSTANTIATE_TEST_SUITE_P(, Tls, ::testing::ValuesIn(Cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace devado::win32
