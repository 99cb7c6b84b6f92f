// Why a session ended, as the host reads it with GetTransReason from the
// final notification until it collects the outcome; why a send gave no
// handle; and an abort that ends a session at once in every state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devado32.h"
#include "library/entry_points.h"
#include "library/host.h"
#include "testing/script_server.h"

namespace devado::test_support {
namespace {

struct Reason {
  int32_t number;
  std::string text;
};

Reason ReasonOf(int32_t h) {
  char text[256];
  std::memset(text, 'z', sizeof text);
  const int32_t number = GetTransReason(h, text, sizeof text);
  return {number, text};
}

int32_t Send(const Blocks& blocks, HostWindow& host, const std::string& message = Message()) {
  return SendTrans(blocks.connection, blocks.logon, message.data(),
                   static_cast<uint16_t>(message.size()), host.Window(), kNotify);
}

int32_t Collect(int32_t h) {
  char buffer[1024];
  uint16_t len = sizeof buffer;
  return ReceiveTrans(h, buffer, &len);
}

class Reasons : public ::testing::Test {
 protected:
  int32_t Start() {
    const int32_t h = Send(Blocks("127.0.0.1", server_.Port()), host_);
    EXPECT_GE(h, 32);
    EXPECT_TRUE(server_.Accept());
    return h;
  }

  ScriptServer server_;
  HostWindow host_;
};

// Under way: 0 and an empty text. At the final notification: the cause,
// the same words as the log's; once collected the handle is gone: -1.
TEST_F(Reasons, FromTheFinalNotificationUntilCollected) {
  const int32_t h = Start();
  EXPECT_EQ(ReasonOf(h).number, 0);
  EXPECT_EQ(ReasonOf(h).text, "");
  server_.Send("READY$020118");
  ASSERT_TRUE(server_.Receive().has_value());
  server_.Send("1ERROR");
  ASSERT_TRUE(host_.WaitState(h, 6));
  const Reason r = ReasonOf(h);
  EXPECT_EQ(r.number, DV_REASON_LOGON_REFUSED);
  EXPECT_EQ(r.text, "Logon refused: the server answered the LOGON with \"ERROR\"");
  EXPECT_TRUE(LogHas(r.text));
  // Asked again, the same; then collected, and gone.
  EXPECT_EQ(ReasonOf(h).number, DV_REASON_LOGON_REFUSED);
  EXPECT_EQ(Collect(h), 6);
  EXPECT_EQ(ReasonOf(h).number, -1);
  EXPECT_EQ(ReasonOf(h).text, "");
}

TEST_F(Reasons, AnAnswerIsNoFailure) {
  const int32_t h = Start();
  server_.Send("READY$020118");
  ASSERT_TRUE(server_.Receive().has_value());
  server_.Send("1ACK");
  ASSERT_TRUE(server_.Receive().has_value());
  server_.Send("2ACK");
  ASSERT_TRUE(host_.WaitState(h, 2));
  EXPECT_EQ(ReasonOf(h).number, 0);
  server_.Send("7A10TERM000100340012005600000OKANSWER");
  ASSERT_EQ(server_.Receive(), "7ACK");
  server_.Send("7EOT");
  ASSERT_TRUE(host_.WaitState(h, 1));
  EXPECT_EQ(ReasonOf(h).number, DV_REASON_ANSWER_READY);
  EXPECT_EQ(ReasonOf(h).text, "Answer received");
  EXPECT_EQ(Collect(h), 1);
}

// A polling host: while GetTransReason gives 0 the session is under way;
// once it gives anything else the outcome is final, and ReceiveTrans
// collects that outcome.
TEST_F(Reasons, PollingWithoutARace) {
  const std::string message = Message();
  const Blocks blocks("127.0.0.1", server_.Port());
  const int32_t h = SendTrans(blocks.connection, blocks.logon, message.data(),
                              static_cast<uint16_t>(message.size()), 0, 0);
  ASSERT_GE(h, 32);
  ASSERT_TRUE(server_.Accept());
  server_.Send("READY$020118");
  ASSERT_TRUE(server_.Receive().has_value());
  server_.CloseClient();
  int32_t reason = 0;
  ASSERT_TRUE(host_.PumpUntil([&] { return (reason = ReasonOf(h).number) != 0; }));
  EXPECT_EQ(reason, DV_REASON_DISCONNECTED);
  EXPECT_EQ(Collect(h), 4);
}

TEST_F(Reasons, TheTextFitsTheBufferGiven) {
  const int32_t h = Start();
  server_.CloseClient();
  ASSERT_TRUE(host_.WaitState(h, 4));
  const std::string full = "Disconnected by QuorvalentServer";
  char text[8];
  std::memset(text, 'z', sizeof text);
  EXPECT_EQ(GetTransReason(h, text, 5), DV_REASON_DISCONNECTED);
  EXPECT_EQ(std::string(text), full.substr(0, 4));
  EXPECT_EQ(text[5], 'z');
  // Size 0 (or less) writes nothing: the number alone, a null text allowed.
  std::memset(text, 'z', sizeof text);
  EXPECT_EQ(GetTransReason(h, text, 0), DV_REASON_DISCONNECTED);
  EXPECT_EQ(GetTransReason(h, text, -3), DV_REASON_DISCONNECTED);
  EXPECT_EQ(text[0], 'z');
  EXPECT_EQ(GetTransReason(h, nullptr, 0), DV_REASON_DISCONNECTED);
  EXPECT_EQ(GetTransReason(h, nullptr, 100), DV_REASON_DISCONNECTED);
  EXPECT_EQ(GetTransReason(h, text, 1), DV_REASON_DISCONNECTED);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(Collect(h), 4);
}

TEST(ReasonHandles, NotRegisteredGiveMinusOne) {
  for (int32_t h : {0, 1, 31, -5, 2147483647}) {
    EXPECT_EQ(ReasonOf(h).number, -1) << h;
    EXPECT_EQ(ReasonOf(h).text, "") << h;
  }
}

// A refused connection: each try logged with its socket error, never as
// made, and the final 6 carries the last one.
TEST(ReasonConnect, RefusedConnectionCarriesItsSocketError) {
  HostWindow host;
  const size_t before = CountLog("DEVADO", "Error 10061 (Connection refused) connecting");
  const size_t connected = CountLog("DEVADO", "Connected");
  const int32_t h = Send(Blocks("127.0.0.1", 1), host);  // nothing listens on port 1
  ASSERT_GE(h, 32);
  ASSERT_TRUE(host.WaitState(h, 6, 20000));
  const Reason r = ReasonOf(h);
  EXPECT_EQ(r.number, 10061);
  EXPECT_EQ(r.text, "No connection after 4 tries: Error 10061 (Connection refused) connecting");
  EXPECT_EQ(CountLog("DEVADO", "Error 10061 (Connection refused) connecting"), before + 4);
  EXPECT_EQ(CountLog("DEVADO", "Connected"), connected);
  EXPECT_EQ(Collect(h), 6);
}

TEST(ReasonLocal, TheLibrarysOwnAnswer) {
  HostWindow host;
  std::string request = Message("a40", std::string(100, '9'));
  request.replace(88, 6, "732862");
  const int32_t h = Send(Blocks("127.0.0.1", 9), host, request);
  ASSERT_TRUE(host.WaitState(h, 1));
  EXPECT_EQ(ReasonOf(h).number, DV_REASON_ANSWER_READY);
  EXPECT_EQ(ReasonOf(h).text, "Answered by the library itself");
  EXPECT_EQ(CAbortSession(h), 0);
}

// Why a send gave no handle (on Windows the host reads it in GetLastError).
TEST(ReasonSend, RefusalsSayWhy) {
  const std::string m = Message();
  const auto len = static_cast<uint16_t>(m.size());
  const std::string too_long(1025, 'x');
  struct Case {
    const char* name;
    Blocks blocks;
    const std::string* message;
    uint16_t len;
    int32_t cause;
  };
  const Case cases[] = {
      {"a message over 1024 bytes", Blocks("127.0.0.1", 9), &too_long, 1025, DV_REASON_BAD_REQUEST},
      {"no address", Blocks("", 9), &m, len, DV_REASON_ADDRESS},
      {"a name for an address", Blocks("localhost", 9), &m, len, DV_REASON_ADDRESS},
      {"a port outside 1-65535", Blocks("127.0.0.1", 70000), &m, len, DV_REASON_BAD_REQUEST},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendTrans(c.blocks.connection, c.blocks.logon, c.message->data(), c.len, 0, 0), 0)
        << c.name;
    EXPECT_EQ(SendRefusal(), c.cause) << c.name;
  }
  EXPECT_EQ(SendTrans(nullptr, nullptr, m.data(), len, 0, 0), 0);
  EXPECT_EQ(SendRefusal(), DV_REASON_BAD_REQUEST);
  EXPECT_TRUE(
      LogHas("Address \"localhost\" is not a dotted IPv4 address (names are not looked up)"));
  TTransRecord record{};
  record.DataLen = 995;
  const Blocks blocks("127.0.0.1", 9);
  EXPECT_EQ(SendTransaction(blocks.connection, blocks.logon, &record, 0), 0);
  EXPECT_EQ(SendRefusal(), DV_REASON_BAD_REQUEST);
}

// An abort ends a session at once whatever its step and its server's form:
// the connection closes, no new one follows, nothing more reaches the host,
// and the handle is gone (8, -1).
TEST(ReasonAbort, EndsTheSessionAtOnceInEveryStep) {
  struct Case {
    const char* name;
    std::vector<std::string> server;  // frames before the abort, each with a reply
    bool accepted;                    // and the transaction's "ACK" after them
    bool c_form;                      // CAbortSession instead of AbortSession
  };
  const Case cases[] = {
      {"before READY", {}, false, false},
      {"before READY, CAbortSession", {}, false, true},
      {"LOGON sent to an old server", {"READY"}, false, false},
      {"LOGON sent to 020117", {"READY$020117"}, false, false},
      {"transaction sent", {"READY$020118", "1ACK"}, false, false},
      {"transaction sent to an old server, CAbortSession", {"READY", "ACK"}, false, true},
      {"answer awaited", {"READY$020118", "1ACK"}, true, false},
      {"answer awaited from an old server", {"READY", "ACK"}, true, false},
  };
  for (const Case& c : cases) {
    ScriptServer server;
    HostWindow host;
    const int32_t h = Send(Blocks("127.0.0.1", server.Port()), host);
    ASSERT_GE(h, 32) << c.name;
    ASSERT_TRUE(server.Accept()) << c.name;
    for (const std::string& p : c.server) {
      server.Send(p);
      ASSERT_TRUE(server.Receive().has_value()) << c.name;
    }
    if (c.accepted) {
      server.Send(c.server[0] == "READY" ? "ACK" : "2ACK");
      ASSERT_TRUE(host.WaitState(h, 2)) << c.name;
    }
    host.PumpUntil([] { return false; }, 20);
    const std::vector<int32_t> states = host.States(h);
    EXPECT_EQ(c.c_form ? CAbortSession(h) : AbortSession(h), 0) << c.name;
    EXPECT_TRUE(server.WaitClosed()) << c.name;
    // Longer than every countdown of the session (50 ms a second here).
    EXPECT_FALSE(server.Accept(600)) << c.name;
    host.PumpUntil([] { return false; }, 100);
    EXPECT_EQ(host.States(h), states) << c.name;
    EXPECT_EQ(Collect(h), 8) << c.name;
    EXPECT_EQ(AbortSession(h), 8) << c.name;
    EXPECT_EQ(CAbortSession(h), 8) << c.name;
    EXPECT_EQ(ReasonOf(h).number, -1) << c.name;
  }
}

}  // namespace
}  // namespace devado::test_support
