// The library with TLS under the protocol, against the simulator speaking
// TLS and against stand-ins that break the handshake: every handshake that
// fails ends the session with 6 and its cause in the log, before a single
// protocol byte has gone out.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "devado32.h"
#include "hostlink/link_settings.h"
#include "hostlink/sim_harness.h"
#include "library/host.h"
#include "testing/script_server.h"
#include "testing/tls_files.h"

namespace devado::test_support {
namespace {

constexpr int kFinalTimeoutMs = 20000;

bool IsFinal(int32_t state) {
  return state == 1 || state == 3 || state == 4 || state == 6 || state == 7;
}

// TLS on, the server checked against the run's CA by its address.
TLinkSettings GoodTls() {
  TLinkSettings link;
  link.tls = true;
  link.tls_settings.ca_file = TlsFiles::Get().Ca();
  return link;
}

std::vector<std::string> TlsSim(const std::string& cert) {
  return {"--tls-cert", cert, "--tls-key", TlsFiles::Get().ServerKey()};
}

// The frames-bearing records of a TLS stream: true when every record the
// client wrote is a handshake or an alert, none application data.
bool OnlyHandshakeRecords(const std::vector<uint8_t>& stream) {
  constexpr uint8_t kAlert = 21, kHandshake = 22, kChangeCipherSpec = 20;
  size_t at = 0;
  while (at + 5 <= stream.size()) {
    const uint8_t type = stream[at];
    if (type != kAlert && type != kHandshake && type != kChangeCipherSpec) return false;
    at += 5 + (static_cast<size_t>(stream[at + 3]) << 8 | stream[at + 4]);
  }
  return at == stream.size() && !stream.empty();
}

class TlsSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TlsFiles::Get().Made()) << "the openssl tool could not make the certificates";
    first_record_ = LogEntries().size();
  }
  void TearDown() override { SetLinkSettings({}); }

  int32_t Send(uint16_t port) {
    Blocks blocks("127.0.0.1", port);
    const std::string message = Message();
    const int32_t h = SendTrans(blocks.connection, blocks.logon, message.data(),
                                static_cast<uint16_t>(message.size()), host_.Window(), kNotify);
    EXPECT_GE(h, 32);
    return h;
  }

  // The first final state notified for the handle, or 0.
  int32_t WaitFinal(int32_t h) {
    int32_t final_state = 0;
    host_.PumpUntil(
        [&] {
          for (int32_t s : host_.States(h)) {
            if (IsFinal(s)) final_state = s;
          }
          return final_state != 0;
        },
        kFinalTimeoutMs);
    return final_state;
  }

  int32_t Collect(int32_t h, std::string* answer = nullptr) {
    char buffer[1024];
    uint16_t len = sizeof buffer;
    const int32_t code = ReceiveTrans(h, buffer, &len);
    if (answer != nullptr && code == 1) answer->assign(buffer, len);
    return code;
  }

  // The session's records of this test that hold the text.
  std::vector<std::string> LogLinesWith(const std::string& text) const {
    std::vector<std::string> lines;
    const std::vector<LogEntry> entries = LogEntries();
    for (size_t i = first_record_; i < entries.size(); ++i) {
      if (entries[i].data.find(text) != std::string::npos) lines.push_back(entries[i].data);
    }
    return lines;
  }

  HostWindow host_;
  size_t first_record_ = 0;
};

// The whole exchange in the three forms over TLS, the frames merged and
// split inside the records and damaged, as on a plain connection.
struct ExchangeCase {
  const char* name;
  std::vector<std::string> sim;  // besides the certificate
  int32_t final_state;
  size_t answer_size = 0;  // 0: any
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class TlsExchange : public TlsSessions, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(TlsExchange, EndsInTheSoundState) {
  const ExchangeCase& c = GetParam();
  SetLinkSettings(GoodTls());
  std::vector<std::string> options = TlsSim(TlsFiles::Get().ServerCert());
  options.insert(options.end(), c.sim.begin(), c.sim.end());
  SimServer sim(options);
  ASSERT_NE(sim.Port(), 0);
  const int32_t h = Send(sim.Port());
  EXPECT_EQ(WaitFinal(h), c.final_state) << sim.Log();
  std::string answer;
  EXPECT_EQ(Collect(h, &answer), c.final_state);
  if (c.final_state == 1 && c.answer_size > 0) {
    EXPECT_EQ(answer.size(), c.answer_size);
  }
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(sim.LogLines("TLS established").size(), 1u) << sim.Log();
  const std::vector<std::string> established = LogLinesWith("TLS established: TLSv1.3, ");
  ASSERT_EQ(established.size(), 1u);
  EXPECT_NE(established[0].find("server CN=localhost"), std::string::npos) << established[0];
  // The password crossed the link, and stayed out of the log.
  EXPECT_EQ(sim.LogLines("secret").size(), 1u) << sim.Log();
  EXPECT_TRUE(LogLinesWith("secret").empty());
}

const ExchangeCase kExchangeCases[] = {
    {"OldestForm", {}, 1},
    {"Form020100", {"--version", "020100"}, 1},
    {"Form020117", {"--version", "020117"}, 1},
    {"Form020118", {"--version", "020118"}, 1},
    {"AckAndAnswerInOneRecord", {"--version", "020118", "--fault", "two-frames"}, 1},
    {"AnswerInTwoRecords", {"--version", "020117", "--fault", "split:answer"}, 1},
    {"AnswerInRecordsOf10Bytes", {"--version", "020118", "--fault", "pieces:answer:10"}, 1},
    {"LongestAnswerMergedWithAckAndEot",
     {"--version", "020118", "--fault", "longest-merged"},
     1,
     1024},
    {"NoiseJoinedWithTheAnswer", {"--version", "020118", "--fault", "noise-joined:answer:60"}, 1},
    {"DamagedAnswerAskedForAgain", {"--version", "020118", "--fault", "damage:answer"}, 1},
    {"TransactionRefusedTwice", {"--version", "020117", "--fault", "nak:trans:2"}, 1},
    {"ErrorInPlaceOfTheAnswer", {"--version", "020118", "--fault", "error:answer"}, 7},
    {"ResetInPlaceOfTheAnswer", {"--version", "020118", "--fault", "reset:answer"}, 4},
    {"ClosedInPlaceOfTheAnswer", {"--version", "020117", "--fault", "close:answer"}, 4},
};

INSTANTIATE_TEST_SUITE_P(, TlsExchange, ::testing::ValuesIn(kExchangeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A client certificate where the server demands one, and TLS 1.3 alone.
TEST_F(TlsSessions, MutualTlsAndMinimumVersion) {
  TLinkSettings link = GoodTls();
  link.tls_settings.cert_file = TlsFiles::Get().ClientCert();
  link.tls_settings.key_file = TlsFiles::Get().ClientKey();
  link.tls_settings.min_version = platform::TlsVersion::k13;
  SetLinkSettings(link);
  std::vector<std::string> options = TlsSim(TlsFiles::Get().ServerCert());
  options.insert(options.end(), {"--version", "020118", "--tls-client-ca", TlsFiles::Get().Ca()});
  SimServer sim(options);
  ASSERT_NE(sim.Port(), 0);
  const int32_t h = Send(sim.Port());
  EXPECT_EQ(WaitFinal(h), 1) << sim.Log();
  EXPECT_EQ(Collect(h), 1);
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(sim.LogLines("client /CN=DevAdo32 Test Client").size(), 1u) << sim.Log();
}

// The pin alone (Verify 0) takes a server whose chain nobody vouches for;
// pin and Verify together take the right server.
TEST_F(TlsSessions, PinnedServer) {
  for (const bool verify : {false, true}) {
    TLinkSettings link = GoodTls();
    link.tls_settings.verify = verify;
    link.tls_settings.ca_file = verify ? TlsFiles::Get().Ca() : TlsFiles::Get().OtherCa();
    link.tls_settings.pin_sha256 = TlsFiles::Get().ServerPin();
    SetLinkSettings(link);
    SimServer sim(TlsSim(TlsFiles::Get().ServerCert()));
    ASSERT_NE(sim.Port(), 0);
    const int32_t h = Send(sim.Port());
    EXPECT_EQ(WaitFinal(h), 1) << "Verify " << verify << "\n" << sim.Log();
    EXPECT_EQ(Collect(h), 1);
  }
}

enum class Peer {
  kSim,          // the simulator with the server certificate
  kSimExpired,   // ... with the same key's expired certificate
  kSimNameOnly,  // ... with a certificate for another name only
  kSimClientCa,  // ... demanding a client certificate
  kSimTls11,     // ... speaking TLS 1.1 at most
  kSimTls12,     // ... speaking TLS 1.2 at most
  kGarbage,      // a plain server: the protocol's "READY" in place of the ServerHello
  kSilent,       // a server that takes the ClientHello and says nothing
};

struct FailureCase {
  const char* name;
  void (*client)(TLinkSettings&);  // from the good settings
  Peer peer;
  const char* cause;       // in the log line
  int32_t reason;          // what GetTransReason gives
  size_t connections = 1;  // connections tried
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class TlsHandshakeFailure : public TlsSessions, public ::testing::WithParamInterface<FailureCase> {
 protected:
  std::vector<std::string> SimOptions(Peer peer) const {
    const TlsFiles& files = TlsFiles::Get();
    std::vector<std::string> o = TlsSim(peer == Peer::kSimExpired    ? files.ExpiredCert()
                                        : peer == Peer::kSimNameOnly ? files.NameOnlyCert()
                                                                     : files.ServerCert());
    o.insert(o.end(), {"--version", "020118"});
    if (peer == Peer::kSimClientCa) o.insert(o.end(), {"--tls-client-ca", files.Ca()});
    if (peer == Peer::kSimTls11) o.insert(o.end(), {"--tls-max", "1.1"});
    if (peer == Peer::kSimTls12) o.insert(o.end(), {"--tls-max", "1.2"});
    return o;
  }

  // A stand-in server: what the client wrote on each connection.
  std::vector<std::vector<uint8_t>> RunStandIn(ScriptServer& server, Peer peer, int32_t h) {
    std::vector<std::vector<uint8_t>> streams;
    // The silent server is given the first connection and the reconnections.
    const int connections = peer == Peer::kSilent ? 4 : 1;
    for (int i = 0; i < connections; ++i) {
      if (!server.AcceptKeeping(10000)) break;
      std::vector<uint8_t> stream = server.ReceiveBlock(10000);
      if (peer == Peer::kGarbage) {
        server.SendRaw(server.Frame("READY$020118"));
        for (std::vector<uint8_t> more; !(more = server.ReceiveBlock(2000)).empty();) {
          stream.insert(stream.end(), more.begin(), more.end());
        }
      }
      streams.push_back(std::move(stream));
    }
    EXPECT_EQ(WaitFinal(h), 6);
    return streams;
  }
};

TEST_P(TlsHandshakeFailure, EndsWithSixBeforeAnyProtocolByte) {
  const FailureCase& c = GetParam();
  TLinkSettings link = GoodTls();
  c.client(link);
  if (link.tls_problem.empty()) link.tls_problem = platform::CheckTlsSettings(link.tls_settings);
  SetLinkSettings(link);
  if (c.peer == Peer::kGarbage || c.peer == Peer::kSilent) {
    ScriptServer server;
    const int32_t h = Send(server.Port());
    for (const std::vector<uint8_t>& stream : RunStandIn(server, c.peer, h)) {
      EXPECT_TRUE(OnlyHandshakeRecords(stream)) << stream.size() << " bytes";
    }
    EXPECT_EQ(GetTransReason(h, nullptr, 0), c.reason);
    EXPECT_EQ(Collect(h), 6);
  } else {
    SimServer sim(SimOptions(c.peer));
    ASSERT_NE(sim.Port(), 0);
    const int32_t h = Send(sim.Port());
    EXPECT_EQ(WaitFinal(h), 6) << sim.Log();
    EXPECT_EQ(GetTransReason(h, nullptr, 0), c.reason);
    EXPECT_EQ(Collect(h), 6);
    EXPECT_EQ(sim.Stop(), 0);
    // Not one frame reached the server.
    EXPECT_TRUE(sim.LogLines("] <- ").empty()) << sim.Log();
  }
  // Said once per connection, each time with "TLS".
  EXPECT_EQ(LogLinesWith(c.cause).size(), std::max<size_t>(c.connections, 1)) << c.cause;
  EXPECT_TRUE(LogLinesWith("LOGON").empty());
  // For good: no new try after a TLS failure (the silent server's
  // reconnections are the countdown's).
  EXPECT_EQ(LogLinesWith("Connecting to Server").size(), c.connections);
}

const FailureCase kFailureCases[] = {
    {"UntrustedCa", [](TLinkSettings& l) { l.tls_settings.ca_file = TlsFiles::Get().OtherCa(); },
     Peer::kSim, "TLS failed: certificate untrusted", DV_REASON_TLS_UNTRUSTED},
    {"WrongServerName", [](TLinkSettings& l) { l.server_name = "elsewhere.example"; }, Peer::kSim,
     "TLS failed: name mismatch: the server certificate is not for elsewhere.example",
     DV_REASON_TLS_NAME},
    {"AddressNotInTheCertificate", [](TLinkSettings&) {}, Peer::kSimNameOnly,
     "TLS failed: name mismatch: the server certificate is not for 127.0.0.1", DV_REASON_TLS_NAME},
    {"Expired", [](TLinkSettings&) {}, Peer::kSimExpired, "TLS failed: certificate expired",
     DV_REASON_TLS_EXPIRED},
    {"WrongPin", [](TLinkSettings& l) { l.tls_settings.pin_sha256 = std::string(64, '0'); },
     Peer::kSim, "TLS failed: pin mismatch", DV_REASON_TLS_PIN},
    {"PinWithoutVerify", [](TLinkSettings& l) { l.tls_settings.verify = false; }, Peer::kSim,
     "TLS failed: configuration: Verify is 0 and PinSHA256 is not set", DV_REASON_TLS_CONFIG, 0},
    {"UnreadableCaFile",
     [](TLinkSettings& l) { l.tls_settings.ca_file = TlsFiles::Get().Path("missing.pem"); },
     Peer::kSim, "TLS failed: configuration: CAFile", DV_REASON_TLS_CONFIG, 0},
    {"MissingClientCertificate", [](TLinkSettings&) {}, Peer::kSimClientCa,
     "TLS failed: client certificate refused by the server", DV_REASON_TLS_HANDSHAKE},
    {"ServerOffersOnlyTls11", [](TLinkSettings&) {}, Peer::kSimTls11, "TLS failed: version",
     DV_REASON_TLS_VERSION},
    {"MinVersion13AgainstTls12",
     [](TLinkSettings& l) { l.tls_settings.min_version = platform::TlsVersion::k13; },
     Peer::kSimTls12, "TLS failed: version", DV_REASON_TLS_VERSION},
    {"GarbageInPlaceOfServerHello", [](TLinkSettings&) {}, Peer::kGarbage,
     "TLS failed: no TLS from the server", DV_REASON_TLS_HANDSHAKE},
    // The handshake never ends: the countdown's tries, as without TLS.
    {"SilentAfterClientHello", [](TLinkSettings&) {}, Peer::kSilent,
     "TLS handshake not completed in time", DV_REASON_NO_READY, 4},
};

INSTANTIATE_TEST_SUITE_P(, TlsHandshakeFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace devado::test_support
