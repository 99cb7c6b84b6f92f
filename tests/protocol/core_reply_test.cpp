// One frame back per read, in virtual time: a server that reads one frame
// per read never finds two of the client's. What a server wrote before it
// could have read the client's reply is no reply to it, a reply that a later
// frame of the same read makes obsolete is not sent, and a frame sent
// restarts the countdown that would send the next one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_driver.h"
#include "devado32.h"

namespace devado::test_support {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kMessage = "a10TERM0001001200340056EXTRA  DATA";
const std::string kAnswer = "A10TERM000100340012005600000OK" + std::string("ANSWER-DATA");

Bytes Stream(const std::vector<std::string>& payloads) {
  Bytes all;
  for (const std::string& p : payloads) {
    const Bytes f = ServerFrame(p);
    all.insert(all.end(), f.begin(), f.end());
  }
  return all;
}

void ExpectOneFramePerEvent(const CoreDriver& d, const std::string& how) {
  for (size_t n : d.writes_per_event()) EXPECT_LE(n, 1u) << how;
}

// A server that repeats its "ACK" of the LOGON in one write: the second is
// no reply to the transaction, which the client sends after the first. It
// is not taken, and the transaction's own "ACK" completes the exchange.
TEST(CoreReply, RepeatedLogonAckInOneRead) {
  struct Case {
    const char* name;
    std::vector<std::string> server;  // READY, LOGON's ACK, transaction's ACK, answer, EOT
    std::vector<std::string> client;  // transaction, answer's ACK
  };
  const Case cases[] = {
      {"020100", {"READY", "ACK", "ACK", kAnswer}, {kMessage, "ACK"}},
      {"020117", {"READY$020117", "ACK", "ACK", "5" + kAnswer, "5EOT"}, {kMessage, "5ACK"}},
      {"020118", {"READY$020118", "1ACK", "2ACK", "7" + kAnswer, "7EOT"}, {"2" + kMessage, "7ACK"}},
  };
  for (const Case& c : cases) {
    CoreDriver d(kMessage);
    d.Connected();
    d.Server(c.server[0]);
    d.Feed(Stream({c.server[1], c.server[1]}));
    ASSERT_EQ(d.writes().size(), 2u) << c.name;
    EXPECT_EQ(d.writes()[1], c.client[0]) << c.name;
    EXPECT_TRUE(d.states().empty()) << c.name;
    d.Server(c.server[2]);
    EXPECT_EQ(d.states(), std::vector<int32_t>{DV_ACCEPTED}) << c.name;
    for (size_t i = 3; i < c.server.size(); ++i) d.Server(c.server[i]);
    EXPECT_EQ(d.writes().size(), 3u) << c.name;
    EXPECT_EQ(d.writes().back(), c.client[1]) << c.name;
    EXPECT_EQ(d.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_ANSWER_READY})) << c.name;
    EXPECT_EQ(d.answer(), kAnswer) << c.name;
    ExpectOneFramePerEvent(d, c.name);
  }
}

// The server asks with "ENQ" 40 ms before the client's own countdown would
// ask: the reply restarts the countdown, so the client's "ENQ" comes a
// whole countdown after the reply, not 40 ms after it.
TEST(CoreReply, ReplyRestartsTheCountdown) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // what brings the client to the step
    std::string enq;                  // the server's question
    std::string reply;                // the client's reply to it
    std::string own_enq;              // the client's own question at its countdown
    uint64_t countdown_ms;
  };
  const Case cases[] = {
      {"LOGON sent", {"READY$020118"}, "0ENQ", "0NAK", "1ENQ", 3000},
      {"transaction sent", {"READY$020118", "1ACK"}, "2ENQ", "0NAK", "2ENQ", 3000},
      {"answer acknowledged",
       {"READY$020118", "1ACK", "2ACK", "7" + kAnswer},
       "7ENQ",
       "7ACK",
       "7ENQ",
       5000},
      {"LOGON sent, 020117", {"READY$020117"}, "ENQ", "0NAK", "1ENQ", 3000},
  };
  for (const Case& c : cases) {
    CoreDriver d(kMessage);
    d.Connected();
    for (const std::string& p : c.before) d.Server(p);
    const size_t sent = d.writes().size();
    d.Advance(c.countdown_ms - 40);
    EXPECT_EQ(d.writes().size(), sent) << c.name;
    d.Server(c.enq);
    ASSERT_EQ(d.writes().size(), sent + 1) << c.name;
    EXPECT_EQ(d.writes().back(), c.reply) << c.name;
    d.Advance(c.countdown_ms - 1);
    EXPECT_EQ(d.writes().size(), sent + 1) << c.name;
    d.Advance(1);
    ASSERT_EQ(d.writes().size(), sent + 2) << c.name;
    EXPECT_EQ(d.writes().back(), c.own_enq) << c.name;
  }
}

// A reply that a later frame of the same read makes obsolete is not sent,
// and a "NAK" that is not sent does not count towards the limit. (The frame
// reader drops damaged bytes that a sound frame follows in the same read, so
// the replies that can be overtaken answer sound frames: a short answer, a
// bad sequence character, an "ENQ".)
TEST(CoreReply, LaterFrameOfTheReadMakesAReplyObsolete) {
  const std::vector<std::string> up_to_answer = {"READY$020118", "1ACK", "2ACK"};
  const std::string short_answer = "7" + kAnswer.substr(0, 30);
  struct Case {
    const char* name;
    std::vector<std::string> read;
    std::vector<std::string> writes;  // after the transaction
    std::vector<int32_t> states;
  };
  const Case cases[] = {
      {"short, then the answer", {short_answer, "7" + kAnswer}, {"7ACK"}, {DV_ACCEPTED}},
      {"bad sequence character, then the answer",
       {"X" + kAnswer, "7" + kAnswer},
       {"7ACK"},
       {DV_ACCEPTED}},
      {"ENQ, then the answer", {"2ENQ", "7" + kAnswer}, {"7ACK"}, {DV_ACCEPTED}},
      {"short twice", {short_answer, short_answer}, {"7NAK"}, {DV_ACCEPTED}},
      {"the answer, then EOT ahead of its ACK",
       {"7" + kAnswer, "7EOT"},
       {"7ACK"},
       {DV_ACCEPTED, DV_ANSWER_READY}},
      {"the answer, then an ENQ written before the ACK came",
       {"7" + kAnswer, "7ENQ"},
       {"7ACK"},
       {DV_ACCEPTED}},
  };
  for (const Case& c : cases) {
    CoreDriver d(kMessage);
    d.Connected();
    for (const std::string& p : up_to_answer) d.Server(p);
    d.Feed(Stream(c.read));
    const std::vector<std::string> after(d.writes().begin() + 2, d.writes().end());
    EXPECT_EQ(after, c.writes) << c.name;
    EXPECT_EQ(d.states(), c.states) << c.name;
    ExpectOneFramePerEvent(d, c.name);
  }
  // "EOT" after the server's "ENQ" in one read ends the exchange: the reply
  // to the "ENQ" is not sent.
  CoreDriver eot(kMessage);
  eot.Connected();
  for (const std::string& p : up_to_answer) eot.Server(p);
  eot.Server("7" + kAnswer);
  eot.Feed(Stream({"7ENQ", "7EOT"}));
  EXPECT_EQ(eot.writes().size(), 3u);
  EXPECT_EQ(eot.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_ANSWER_READY}));
  // Two short answers in one read got one "NAK": two more are sent before
  // the limit of three ends the session.
  CoreDriver d(kMessage);
  d.Connected();
  for (const std::string& p : up_to_answer) d.Server(p);
  d.Feed(Stream({short_answer, short_answer}));
  d.Server(short_answer);
  d.Server(short_answer);
  EXPECT_EQ(d.writes().size(), 5u);
  EXPECT_EQ(d.states(), std::vector<int32_t>{DV_ACCEPTED});
  d.Server(short_answer);
  EXPECT_EQ(d.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_SERVER_ERROR}));
  EXPECT_EQ(d.causes(), std::vector<int32_t>{DV_REASON_SERVER_ERROR});
}

}  // namespace
}  // namespace devado::test_support
