// Every outcome comes with its cause, a number and words, just before it:
// the socket error where a socket call failed, else the library's own; a
// failed connect is logged as one and paced as before; "ERROR" to the LOGON
// is a refused logon in every form; and a session the host ended does
// nothing more.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core_driver.h"
#include "devado32.h"

namespace devado::test_support {
namespace {

// kMessage is 34 bytes and kAnswer 41.
const std::string kMessage = "a10TERM0001001200340056EXTRA  DATA";
const std::string kAnswer = "A10TERM000100340012005600000OK" + std::string("ANSWER-DATA");

std::vector<uint8_t> Damaged(const std::string& payload) {
  std::vector<uint8_t> frame = ServerFrame(payload);
  // Flips bits of the middle byte so the frame no longer reads as sound.
  frame[frame.size() / 2] ^= 0x5A;
  return frame;
}

// A frame of a server that enciphers with 10 passes, where the client
// takes 7.
std::vector<uint8_t> TenPassFrame(const std::string& payload) {
  // Sized for the payload plus kFrameOverhead, and wrapped with 10 passes where the client uses 7.
  std::vector<uint8_t> frame(payload.size() + kFrameOverhead);
  TCrc16 crc;
  WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<uint16_t>(payload.size()),
            17, 10, crc, frame.data());
  return frame;
}

// Connected, and the server's frames one per read.
void ServerSays(CoreDriver& d, const std::vector<std::string>& payloads) {
  // Connected() with no argument is a connect that succeeded; each payload arrives as its own
  // server frame.
  d.Connected();
  for (const std::string& p : payloads) d.Server(p);
}

// play drives the session. state is the last state expected, cause the only cause expected, and
// words a part of its text. settings and request default to a plain TCoreSettings and kMessage.
struct CauseCase {
  const char* name;
  std::function<void(CoreDriver&)> play;
  int32_t state;
  int32_t cause;
  std::string words;  // part of the cause's text
  TCoreSettings settings = {};
  std::string request = kMessage;
};

TCoreSettings AnswerTimeout(int32_t seconds) {
  TCoreSettings s;
  s.answer_timeout = seconds;
  return s;
}

const std::vector<CauseCase>& CauseCases() {
  // Where the server sends READY$020118, its later payloads start with a digit, as in "1ACK" or
  // "7" + kAnswer; the older forms have no such digit.
  static const std::vector<CauseCase> cases = {
      {"connection refused every time",
       [](CoreDriver& d) {
         for (int i = 0; i < 4; ++i) {
           d.Connected(10061);
           // 5000 ms after a refused connect is exactly when the next try starts, as
           // FailedConnectIsNoConnection pins down.
           d.Advance(5000);
         }
       },
       DV_NO_CONNECTION, 10061,
       "No connection after 4 tries: Error 10061 (Connection refused) connecting"},
      {"no READY",
       [](CoreDriver& d) {
         for (int i = 0; i < 4; ++i) {
           d.Connected();
           d.Advance(5000);
         }
       },
       DV_NO_CONNECTION, DV_REASON_NO_READY, "No READY from the server after 4 connections"},
      {"no connection at all", [](CoreDriver& d) { d.Advance(4 * 600'000); }, DV_NO_CONNECTION,
       DV_REASON_NO_CONNECTION, "No connection after 4 tries"},
      {"READY in frames of other cipher passes",
       [](CoreDriver& d) {
         for (int i = 0; i < 4; ++i) {
           d.Connected();
           d.Feed(TenPassFrame("READY$020118"));
           d.Advance(5000);
         }
       },
       DV_NO_CONNECTION, DV_REASON_DAMAGED_FRAMES,
       "none of the 4 frames from the server could be read with 7 cipher passes"},
      {"ERROR to the LOGON, 020118",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118", "1ERROR"});
       },
       DV_NO_CONNECTION, DV_REASON_LOGON_REFUSED,
       "Logon refused: the server answered the LOGON with \"ERROR\""},
      {"ERROR to the LOGON, 020117",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020117", "ERROR"});
       },
       DV_NO_CONNECTION, DV_REASON_LOGON_REFUSED, "Logon refused"},
      {"ERROR to the LOGON, 020100",
       [](CoreDriver& d) {
         ServerSays(d, {"READY", "ERROR"});
       },
       DV_NO_CONNECTION, DV_REASON_LOGON_REFUSED, "Logon refused"},
      {"NAK to the transaction 4 times",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118", "1ACK", "2NAK", "2NAK", "2NAK", "2NAK"});
       },
       DV_FAILED, DV_REASON_NAK_LIMIT, "The server answered the transaction with NAK 4 times"},
      {"no reply to the transaction",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118", "1ACK"});
         // 12000 ms of silence after the transaction's ACK ends the session with the no-reply
         // cause.
         d.Advance(12'000);
       },
       DV_FAILED, DV_REASON_NO_REPLY, "No reply from the server to the transaction after 3 ENQ"},
      {"no EOT",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118", "1ACK", "2ACK", "7" + kAnswer});
         d.Advance(20'000);
       },
       DV_SERVER_ERROR, DV_REASON_NO_REPLY, "No EOT from the server after 3 ENQ"},
      {"old server silent after the LOGON",
       [](CoreDriver& d) {
         ServerSays(d, {"READY"});
         d.Advance(3000);
       },
       DV_FAILED, DV_REASON_NO_REPLY, "a server below 020117 is not asked again"},
      {"020117 server refuses the transaction",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020117", "ACK", "REFUSED"});
       },
       DV_FAILED, DV_REASON_TRANSACTION_REFUSED,
       "Transaction refused: the server answered it with \"REFUSED\""},
      {"ERROR for an answer",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118", "1ACK", "2ACK", "7ERROR 17"});
       },
       DV_SERVER_ERROR, DV_REASON_SERVER_ERROR, "The server reported an error: \"ERROR 17\""},
      {"ENQ from the server without progress",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118", "1ACK", "2ACK", "2ENQ", "2ENQ", "2ENQ", "2ENQ"});
       },
       DV_SERVER_ERROR, DV_REASON_SERVER_ENQ, "ENQ from the server 4 times without progress"},
      {"no answer in time",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118", "1ACK", "2ACK"});
         d.Advance(30'000);
       },
       DV_SERVER_ERROR, DV_REASON_ANSWER_TIMEOUT, "No answer within 30 seconds", AnswerTimeout(30)},
      {"damaged answers",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118", "1ACK", "2ACK"});
         for (int i = 0; i < 4; ++i) {
           d.Feed(Damaged("7" + kAnswer));
           d.Advance(1000);  // given up as damaged once no rest comes
         }
       },
       DV_SERVER_ERROR, DV_REASON_DAMAGED_FRAMES, "No sound answer after 3 requests"},
      {"answer too long",
       [](CoreDriver& d) {
         // The reported 1041 bytes are kAnswer's 41 plus the 1000 x's, without the leading digit.
         ServerSays(d, {"READY$020118", "1ACK", "2ACK", "7" + kAnswer + std::string(1000, 'x')});
       },
       DV_SERVER_ERROR, DV_REASON_ANSWER_TOO_LONG, "Answer too long: 1041 bytes"},
      {"request too long for 020118",
       [](CoreDriver& d) {
         // The request here is padded to exactly 1024 bytes.
         ServerSays(d, {"READY$020118", "1ACK"});
       },
       DV_FAILED, DV_REASON_REQUEST_TOO_LONG, "Transaction too long for the server",
       TCoreSettings{}, kMessage + std::string(1024 - kMessage.size(), 'x')},
      {"server closes",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118"});
         d.PeerClosed();
       },
       DV_CONNECTION_LOST, DV_REASON_DISCONNECTED, "Disconnected by QuorvalentServer"},
      {"server resets",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118"});
         d.PeerClosed(10054);
       },
       DV_CONNECTION_LOST, 10054, "Connection lost: Error 10054 (Connection reset by peer)"},
      {"read fails after the answer",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118", "1ACK", "2ACK", "7" + kAnswer});
         d.ReadFails();
       },
       DV_CONNECTION_LOST, 10054, "Answer received, but the connection was lost before the end"},
      {"answer",
       [](CoreDriver& d) {
         ServerSays(d, {"READY$020118", "1ACK", "2ACK", "7" + kAnswer, "7EOT"});
       },
       DV_ANSWER_READY, DV_REASON_ANSWER_READY, "Answer received"},
  };
  return cases;
}

TEST(CoreCause, EveryOutcomeHasItsCause) {
  for (const CauseCase& c : CauseCases()) {
    // Each case runs on a new driver, with its own request and settings.
    CoreDriver d(c.request, c.settings);
    c.play(d);
    ASSERT_FALSE(d.states().empty()) << c.name;
    EXPECT_EQ(d.states().back(), c.state) << c.name;
    // Exactly one cause per outcome, and cause_came_first checks that it arrived before the state.
    EXPECT_EQ(d.causes(), std::vector<int32_t>{c.cause}) << c.name;
    EXPECT_TRUE(d.cause_came_first()) << c.name;
    EXPECT_NE(d.cause_text().find(c.words), std::string::npos) << c.name << ": " << d.cause_text();
    // The same words in the log, for a failure.
    EXPECT_EQ(d.Logged(d.cause_text()), c.cause != DV_REASON_ANSWER_READY) << c.name;
  }
}

// A connect that fails is logged with its socket error, never as made; the
// reconnections keep their number and their pace.
TEST(CoreCause, FailedConnectIsNoConnection) {
  CoreDriver d(kMessage);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.reconnects(), i);
    d.Connected(10061);
    // A refused connect sets no state until the last try has failed.
    EXPECT_TRUE(d.states().empty());
    d.Advance(4999);
    // At 4999 ms the reconnection has not yet happened; the one millisecond more starts it.
    EXPECT_EQ(d.reconnects(), i);
    d.Advance(1);
  }
  // Four tries make three reconnections, because the first connect is not counted.
  EXPECT_EQ(d.reconnects(), 3);
  EXPECT_EQ(d.states(), std::vector<int32_t>{DV_NO_CONNECTION});
  EXPECT_FALSE(d.Logged("Connected"));
  size_t lines = 0;
  for (const std::string& line : d.logs()) {
    if (line == "Error 10061 (Connection refused) connecting") ++lines;
  }
  EXPECT_EQ(lines, 4u);
  // A later try that connects but gets no READY gives that cause instead.
  CoreDriver later(kMessage);
  later.Connected(10061);
  later.Advance(5000);
  for (int i = 0; i < 3; ++i) {
    later.Connected();
    later.Advance(5000);
  }
  // Only the latest reason is reported, not the refused connect that came before it.
  EXPECT_EQ(later.causes(), std::vector<int32_t>{DV_REASON_NO_READY});
}

// "ERROR" in reply to the LOGON ends the session at once in every form: no
// "ENQ", no countdown, nothing more written.
TEST(CoreCause, ErrorToTheLogonIsRefusedAtOnce) {
  for (const char* ready : {"READY", "READY$020117", "READY$020118"}) {
    CoreDriver d(kMessage);
    // The 020118 form carries the digit prefix that the other forms lack.
    ServerSays(d, {ready, std::string(ready) == "READY$020118" ? "1ERROR" : "ERROR"});
    EXPECT_EQ(d.states(), std::vector<int32_t>{DV_NO_CONNECTION}) << ready;
    EXPECT_TRUE(d.closed()) << ready;
    EXPECT_FALSE(d.countdown_runs()) << ready;
    d.Advance(60'000);
    // Still one write after a minute, the only one made before the ERROR.
    EXPECT_EQ(d.writes().size(), 1u) << ready;
  }
}

// A session the host ended does nothing more, whatever its step: no frame,
// no state, no new connection.
TEST(CoreCause, StoppedSessionDoesNothingMore) {
  // Steps from before any frame up to just after the transaction's ACK.
  const std::vector<std::vector<std::string>> steps = {
      {}, {"READY"}, {"READY$020118"}, {"READY$020118", "1ACK"}, {"READY$020118", "1ACK", "2ACK"}};
  for (const std::vector<std::string>& step : steps) {
    const std::string how = std::to_string(step.size()) + " frames";
    CoreDriver d(kMessage);
    ServerSays(d, step);
    const size_t writes = d.writes().size();
    const std::vector<int32_t> states = d.states();
    d.HostAborts();
    // After HostAborts every core entry point returns nothing: a timeout, arriving bytes, a
    // connect and a close alike.
    EXPECT_TRUE(d.core().TimeOut().empty()) << how;
    EXPECT_TRUE(
        d.core()
            .BytesArrived(ServerFrame("7" + kAnswer).data(), ServerFrame("7" + kAnswer).size())
            .empty())
        << how;
    EXPECT_TRUE(d.core().Connected().empty()) << how;
    EXPECT_TRUE(d.core().PeerClosed().empty()) << how;
    EXPECT_EQ(d.writes().size(), writes) << how;
    EXPECT_EQ(d.states(), states) << how;
    EXPECT_EQ(d.reconnects(), 0) << how;
  }
}

}  // namespace
}  // namespace devado::test_support
