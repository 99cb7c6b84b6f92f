// Whole exchanges between the library and a scripted server on loopback, in
// the three forms of the protocol, with the failures a server can cause.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "devado32.h"
#include "library/host.h"
#include "platform/resources.h"
#include "protect/cipher.h"
#include "testing/script_server.h"

namespace devado::test_support {
namespace {

std::string Pad21(const std::string& s) { return s + std::string(21 - s.size(), ' '); }

const std::string kLogonFields = Pad21("user") + Pad21("secret") + "020117";

// The answer a server builds: type in capitals, numbers exchanged.
std::string Answer() { return "A10TERM000100340012005600000OK" + std::string("ANSWER-DATA"); }

class Exchange : public ::testing::Test {
 protected:
  int32_t Send(const std::string& message = Message()) {
    Blocks blocks("127.0.0.1", server_.Port());
    const int32_t h = SendTrans(blocks.connection, blocks.logon, message.data(),
                                static_cast<uint16_t>(message.size()), host_.Window(), kNotify);
    EXPECT_GE(h, 32);
    EXPECT_TRUE(server_.Accept());
    return h;
  }

  // A server from "020118" that has taken the LOGON and received the
  // transaction.
  void UpToTransaction() {
    server_.Send("READY$020118");
    ASSERT_TRUE(server_.Receive().has_value());
    server_.Send("1ACK");
    ASSERT_EQ(server_.Receive(), "2" + Message());
  }

  // ... and has acknowledged it: the answer is awaited.
  void UpToAnswer(int32_t h) {
    UpToTransaction();
    server_.Send("2ACK");
    ASSERT_TRUE(host_.WaitState(h, 2));
  }

  std::string Collect(int32_t h, int32_t expected) {
    char buffer[1024];
    uint16_t len = sizeof buffer;
    EXPECT_EQ(ReceiveTrans(h, buffer, &len), expected);
    return expected == 1 ? std::string(buffer, len) : std::string();
  }

  ScriptServer server_;
  HostWindow host_;
};

TEST_F(Exchange, FullExchangeWithVersion020118) {
  const int32_t h = Send();
  server_.Send("READY$020118");
  EXPECT_EQ(server_.Receive(), "1LOGON$" + kLogonFields);
  server_.Send("1ACK");
  EXPECT_EQ(server_.Receive(), "2" + Message());
  EXPECT_FALSE(server_.LastFrameBad());
  server_.Send("2ACK");
  ASSERT_TRUE(host_.WaitState(h, 2));
  server_.Send("7" + Answer());
  EXPECT_EQ(server_.Receive(), "7ACK");
  server_.Send("7EOT");
  EXPECT_TRUE(server_.WaitClosed());
  ASSERT_TRUE(host_.WaitState(h, 1));
  EXPECT_EQ(host_.States(h), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(Collect(h, 1), Answer());
  EXPECT_EQ(Collect(h, 8), "");
  EXPECT_EQ(CountLog("VEKSRV", "7" + Answer()), 1u);
  EXPECT_EQ(CountLog("DEVADO", "2" + Message()), 1u);
}

TEST_F(Exchange, FullExchangeWithVersion020117) {
  const int32_t h = Send();
  server_.Send("READY$020117");
  EXPECT_EQ(server_.Receive(), "1LOGON$" + kLogonFields);
  server_.Send("ACK");
  EXPECT_EQ(server_.Receive(), Message());
  server_.Send("ACK");
  ASSERT_TRUE(host_.WaitState(h, 2));
  server_.Send("5" + Answer());
  EXPECT_EQ(server_.Receive(), "5ACK");
  server_.Send("5EOT");
  EXPECT_TRUE(server_.WaitClosed());
  ASSERT_TRUE(host_.WaitState(h, 1));
  EXPECT_EQ(Collect(h, 1), Answer());
  EXPECT_EQ(Collect(h, 8), "");
}

TEST_F(Exchange, OldServerGetsShortLogonAndDelayedRelease) {
  const int32_t h = Send();
  server_.Send("READY");
  EXPECT_EQ(server_.Receive(), kLogonFields);
  server_.Send("ACK");
  EXPECT_EQ(server_.Receive(), Message());
  server_.Send("ACK");
  ASSERT_TRUE(host_.WaitState(h, 2));
  server_.Send(Answer());
  EXPECT_EQ(server_.Receive(), "ACK");
  ASSERT_TRUE(host_.WaitState(h, 1));
  // A frame after the finished answer changes nothing.
  server_.Send("EOT");
  host_.PumpUntil([] { return false; }, 100);
  EXPECT_EQ(host_.States(h), (std::vector<int32_t>{2, 1}));
  // Collected twice until the delayed release has run on this thread.
  EXPECT_EQ(Collect(h, 1), Answer());
  EXPECT_EQ(Collect(h, 1), Answer());
  char buffer[8];
  uint16_t len = sizeof buffer;
  EXPECT_TRUE(host_.PumpUntil([&] { return CReceiveTrans(h, buffer, &len) == 8; }, 5000));
}

TEST_F(Exchange, EnqFromServerBeforeAnyReplyIsAnsweredWithNak) {
  Send();
  server_.Send("READY$020118");
  ASSERT_TRUE(server_.Receive().has_value());
  server_.Send("0ENQ");
  EXPECT_EQ(server_.Receive(), "0NAK");
  // An ENQ with another sequence character than the session's is ignored.
  server_.Send("5ENQ");
  server_.Send("1ACK");
  EXPECT_EQ(server_.Receive(), "2" + Message());
}

TEST_F(Exchange, NakLimitFailsTheTransaction) {
  const int32_t h = Send();
  UpToTransaction();
  // A NAK with a foreign sequence character repeats nothing.
  server_.Send("8NAK");
  for (int i = 0; i < 3; ++i) {
    server_.Send("2NAK");
    EXPECT_EQ(server_.Receive(), "2" + Message()) << "repeat " << i;
  }
  server_.Send("2NAK");
  EXPECT_TRUE(server_.WaitClosed());
  ASSERT_TRUE(host_.WaitState(h, 3));
  EXPECT_EQ(Collect(h, 3), "");
}

TEST_F(Exchange, EnqLimitWhileAwaitingAcknowledgement) {
  const int32_t h = Send();
  UpToTransaction();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(server_.Receive(), "2ENQ") << i;
  // After an ENQ, a NAK repeats the ENQ, the last payload sent.
  server_.Send("2NAK");
  EXPECT_EQ(server_.Receive(), "2ENQ");
  EXPECT_TRUE(server_.WaitClosed());
  ASSERT_TRUE(host_.WaitState(h, 3));
}

TEST_F(Exchange, ErrorAnswerGivesSevenAndEotClosesKeepingIt) {
  const int32_t h = Send();
  UpToAnswer(h);
  server_.Send("4ERROR 17");
  EXPECT_EQ(server_.Receive(), "4ACK");
  server_.Send("4EOT");
  EXPECT_TRUE(server_.WaitClosed());
  ASSERT_TRUE(host_.WaitState(h, 7));
  host_.PumpUntil([] { return false; }, 50);
  EXPECT_EQ(host_.States(h), (std::vector<int32_t>{2, 7}));
  EXPECT_EQ(Collect(h, 7), "");
}

TEST_F(Exchange, ShortAnswerIsRefusedWithItsSequence) {
  const int32_t h = Send();
  server_.Send("READY$020117");
  ASSERT_TRUE(server_.Receive().has_value());
  server_.Send("ACK");
  ASSERT_TRUE(server_.Receive().has_value());
  server_.Send("ACK");
  ASSERT_TRUE(host_.WaitState(h, 2));
  server_.Send("3" + Answer().substr(0, 30));
  EXPECT_EQ(server_.Receive(), "3NAK");
  // A damaged frame in its place is answered with "0NAK".
  std::vector<uint8_t> damaged = server_.Frame("3" + Answer());
  damaged[5] ^= 0xFF;
  server_.SendRaw(damaged);
  EXPECT_EQ(server_.Receive(), "0NAK");
  server_.Send("3" + Answer().substr(0, 31));
  EXPECT_EQ(server_.Receive(), "3ACK");
}

TEST_F(Exchange, AnswerInPlaceOfAckIsAskedForAgain) {
  const int32_t h = Send();
  UpToTransaction();
  // A letter among the 22 digits: not an answer, ignored.
  server_.Send("6A12345678901234567890X2" + std::string(17, '.'));
  server_.Send("6A1234567890123456789012" + std::string(17, '.'));
  EXPECT_EQ(server_.Receive(), "6NAK");
  ASSERT_TRUE(host_.WaitState(h, 2));
  EXPECT_EQ(host_.States(h), (std::vector<int32_t>{2}));
}

TEST_F(Exchange, AnswerOverBufferSizeIsRefused) {
  const int32_t h = Send();
  UpToAnswer(h);
  server_.Send("7" + Answer() + std::string(1100, 'x'));
  EXPECT_TRUE(server_.WaitClosed());
  ASSERT_TRUE(host_.WaitState(h, 7));
  EXPECT_EQ(Collect(h, 7), "");
}

TEST_F(Exchange, ServerClosingEarlyGivesFour) {
  const int32_t h = Send();
  server_.Send("READY$020118");
  ASSERT_TRUE(server_.Receive().has_value());
  server_.CloseClient();
  ASSERT_TRUE(host_.WaitState(h, 4));
  EXPECT_TRUE(LogHas("Disconnected by QuorvalentServer"));
  EXPECT_EQ(Collect(h, 4), "");
  EXPECT_EQ(Collect(h, 8), "");
}

TEST_F(Exchange, ServerWithoutReadyIsTriedThreeTimesMore) {
  const int32_t h = Send();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(server_.AcceptKeeping()) << "reconnection " << i;
  ASSERT_TRUE(host_.WaitState(h, 6));
  EXPECT_EQ(host_.States(h), (std::vector<int32_t>{6}));
  EXPECT_EQ(Collect(h, 6), "");
}

TEST_F(Exchange, ResetBeforeReadyIsFinal) {
  // The 4 is the outcome: no reconnection follows, and no later state.
  const int32_t h = Send();
  server_.CloseClient();
  ASSERT_TRUE(host_.WaitState(h, 4));
  EXPECT_FALSE(server_.Accept(300));
  EXPECT_EQ(host_.States(h), (std::vector<int32_t>{4}));
  EXPECT_EQ(Collect(h, 4), "");
}

TEST_F(Exchange, OldServerSilentAfterLogonFailsAndIsLetGo) {
  // The host is told, and the session goes with the delayed release.
  const int32_t h = Send();
  server_.Send("READY");
  ASSERT_TRUE(server_.Receive().has_value());
  ASSERT_TRUE(host_.WaitState(h, 3));
  EXPECT_TRUE(LogHas("Idiot timer closing session."));
  char buffer[8];
  uint16_t len = sizeof buffer;
  EXPECT_TRUE(host_.PumpUntil([&] { return CReceiveTrans(h, buffer, &len) == 8; }));
  EXPECT_EQ(host_.States(h), (std::vector<int32_t>{3}));
}

TEST_F(Exchange, OldServerRefusingLogonGivesSix) {
  const int32_t h = Send();
  server_.Send("READY");
  ASSERT_TRUE(server_.Receive().has_value());
  server_.Send("NO");
  ASSERT_TRUE(host_.WaitState(h, 6));
}

TEST_F(Exchange, SealNumberOfTheLastFrameReceivedIsCarried) {
  Send();
  server_.Send("READY$020118", 4711);
  ASSERT_TRUE(server_.Receive().has_value());
  EXPECT_EQ(server_.LastSealNumber(), 4711);
  EXPECT_FALSE(server_.LastFrameBad());
}

// The plain frame of a payload with its CRC spoilt, enciphered: a frame
// that fails its checks whatever it says.
std::vector<uint8_t> BadCrcFrame(const ScriptServer& server, const std::string& payload,
                                 int32_t seal_number = 0) {
  std::vector<uint8_t> frame = server.Frame(payload, seal_number);
  const auto n = static_cast<uint16_t>(frame.size());
  EXPECT_TRUE(DecryptData(frame.data(), frame.data(), n, 0, 255, 7));
  frame[n - 3] ^= 0xFF;  // the CRC's low byte
  EXPECT_TRUE(EncryptData(frame.data(), frame.data(), static_cast<uint16_t>(n - 1), 0, 255, 7));
  return frame;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Exchange, AckAndAnswerInOneReadAreBothTaken) {
  const int32_t h = Send();
  UpToTransaction();
  const size_t acks_logged = CountLog("VEKSRV", "2ACK");
  server_.SendRaw(Joined(server_.Frame("2ACK"), server_.Frame("7" + Answer())));
  EXPECT_EQ(server_.Receive(), "7ACK");
  server_.Send("7EOT");
  ASSERT_TRUE(host_.WaitState(h, 1));
  EXPECT_EQ(host_.States(h), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(Collect(h, 1), Answer());
  EXPECT_EQ(CountLog("VEKSRV", "2ACK"), acks_logged + 1);
}

TEST_F(Exchange, FrameInTwoPiecesIsJoined) {
  const int32_t h = Send();
  UpToAnswer(h);
  const std::vector<uint8_t> frame = server_.Frame("7" + Answer());
  const size_t cut = frame.size() / 2;
  server_.SendRaw(std::vector<uint8_t>(frame.begin(), frame.begin() + static_cast<long>(cut)));
  // The client has read the first piece alone before the rest comes.
  ASSERT_TRUE(host_.PumpUntil([&] {
    return LogHas("Waiting for the rest of a frame: " + std::to_string(cut) + " bytes kept");
  }));
  server_.SendRaw(std::vector<uint8_t>(frame.begin() + static_cast<long>(cut), frame.end()));
  EXPECT_EQ(server_.Receive(), "7ACK");
  server_.Send("7EOT");
  ASSERT_TRUE(host_.WaitState(h, 1));
  EXPECT_EQ(Collect(h, 1), Answer());
}

TEST_F(Exchange, DamagedFrameIsNeverActedOn) {
  const int32_t h = Send();
  UpToTransaction();
  // Deciphered, it reads "?ACK" behind the sequence character's place, and
  // its seal number field says 4711: neither is taken.
  server_.SendRaw(BadCrcFrame(server_, "2ACK", 4711));
  // No "ACK" was seen: the countdown runs out and the client asks again,
  // still with the seal number of the last sound frame.
  EXPECT_EQ(server_.Receive(), "2ENQ");
  EXPECT_EQ(server_.LastSealNumber(), 0);
  EXPECT_FALSE(server_.LastFrameBad());
  EXPECT_TRUE(host_.States(h).empty());
  EXPECT_TRUE(LogHas("Bad crc"));
  server_.Send("2ACK");
  ASSERT_TRUE(host_.WaitState(h, 2));
}

TEST_F(Exchange, ServerThatNeverSendsASoundAnswerIsLetGoWithSeven) {
  const int32_t h = Send();
  UpToAnswer(h);
  for (int i = 0; i < 3; ++i) {
    server_.SendRaw(BadCrcFrame(server_, "7" + Answer()));
    EXPECT_EQ(server_.Receive(), "0NAK") << i;
  }
  server_.SendRaw(BadCrcFrame(server_, "7" + Answer()));
  EXPECT_TRUE(server_.WaitClosed());
  ASSERT_TRUE(host_.WaitState(h, 7));
  EXPECT_EQ(Collect(h, 7), "");
}

TEST_F(Exchange, BurstOfNoiseIsOneDamagedFrame) {
  // Answered once with "0NAK"; the server's repeat completes the exchange.
  const int32_t h = Send();
  UpToAnswer(h);
  std::vector<uint8_t> junk(65536);
  std::mt19937 rng(3);
  for (auto& b : junk) b = static_cast<uint8_t>(rng());
  server_.SendRaw(junk);
  // Searching 64 KiB for frames takes a while on a starved machine.
  EXPECT_EQ(server_.Receive(60000), "0NAK");
  server_.Send("7" + Answer());
  EXPECT_EQ(server_.Receive(), "7ACK");
  server_.Send("7EOT");
  ASSERT_TRUE(host_.WaitState(h, 1));
  EXPECT_EQ(Collect(h, 1), Answer());
}

TEST_F(Exchange, ConnectionEndsWithTheOutcome) {
  const int32_t h = Send();
  UpToAnswer(h);
  // "ERROR" settles the outcome: the client acknowledges it and closes at
  // once, without waiting for an "EOT" or for its host to collect it.
  server_.Send("4ERROR 17");
  EXPECT_EQ(server_.Receive(), "4ACK");
  EXPECT_TRUE(server_.WaitClosed());
  ASSERT_TRUE(host_.WaitState(h, 7));
}

TEST(ExchangeLoad, SessionsThatLoseTheirServerLeaveNoSocketOpen) {
  ScriptServer server;
  HostWindow host;
  const int files_before = platform::OpenFileCount();
  std::vector<int32_t> handles;
  for (int i = 0; i < 20; ++i) {
    Blocks blocks("127.0.0.1", server.Port());
    const std::string message = Message();
    const int32_t h = SendTrans(blocks.connection, blocks.logon, message.data(),
                                static_cast<uint16_t>(message.size()), host.Window(), kNotify);
    ASSERT_GE(h, 32);
    ASSERT_TRUE(server.Accept());
    server.Send("READY$020118");
    ASSERT_TRUE(server.Receive().has_value());
    server.Send("1ACK");
    ASSERT_TRUE(server.Receive().has_value());
    server.Send("2ACK");
    ASSERT_TRUE(host.WaitState(h, 2));
    server.CloseClient();
    ASSERT_TRUE(host.WaitState(h, 4));
    handles.push_back(h);
  }
  // None collected yet: their sockets are closed all the same.
  EXPECT_TRUE(host.PumpUntil([&] { return platform::OpenFileCount() <= files_before; }));
  for (int32_t h : handles) EXPECT_EQ(AbortSession(h), 0);
}

TEST(ExchangeFailure, NoListenerEndsWithSix) {
  HostWindow host;
  Blocks blocks("127.0.0.1", 1);  // nothing listens on port 1
  const std::string message = Message();
  const int32_t h = SendTrans(blocks.connection, blocks.logon, message.data(),
                              static_cast<uint16_t>(message.size()), host.Window(), kNotify);
  ASSERT_GE(h, 32);
  ASSERT_TRUE(host.WaitState(h, 6));
}

}  // namespace
}  // namespace devado::test_support
