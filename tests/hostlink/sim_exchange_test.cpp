// The simulator speaks the server's side of every form of the exchange, and
// misbehaves as it is told to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/frame.h"
#include "sim_dialogue.h"

namespace devado::test_support {
namespace {

// One row of the parameterized suite: the simulator's options, the READY text it should greet
// with, and the SimForm the dialogue helper speaks.
struct FormCase {
  const char* name;
  std::vector<std::string> options;
  std::string ready;
  SimForm form;
};

// No version and 020100 give kOld, 020117 gives kSeqAnswer, and 020118 and 020200 give kSeqAlways.
// A given version shows in the READY text after "$".
const FormCase kForms[] = {
    {"NoVersion", {}, "READY", SimForm::kOld},
    {"V020100", {"--version", "020100"}, "READY$020100", SimForm::kOld},
    {"V020117", {"--version", "020117"}, "READY$020117", SimForm::kSeqAnswer},
    {"V020118", {"--version", "020118"}, "READY$020118", SimForm::kSeqAlways},
    {"V020200", {"--version", "020200"}, "READY$020200", SimForm::kSeqAlways},
};

class SimExchangeForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(SimExchangeForms, WholeExchange) {
  const FormCase& c = GetParam();
  SimDialogue d(c.options, c.form);
  ASSERT_TRUE(d.Ready());
  d.LogOn(c.ready);

  d.Client().Send(d.Transaction());
  d.Expect(d.ReplySeq() + "ACK");
  // s is the sequence character the server put on the answer. In the newer forms the client's ACK
  // carries it, and so does the server's EOT.
  const char s = d.ExpectWithServerSeq(kAnswer);
  if (c.form == SimForm::kOld) {
    // The old exchange ends with the answer's "ACK": the server closes.
    d.Client().Send("ACK");
    EXPECT_TRUE(d.Client().WaitClosed());
  } else {
    d.Client().Send(std::string(1, s) + "ACK");
    d.Expect(std::string(1, s) + "EOT");
  }
  // The server checked every frame of ours with the seal number we sent.
  EXPECT_TRUE(d.Server().LogLines("bad").empty()) << d.Server().Log();
  // Stop ends the simulator through its input. Exit code 0 and the one-connection, one-exchange
  // summary show the exchange was counted as finished.
  EXPECT_EQ(d.Server().Stop(), 0);
  EXPECT_NE(d.Server().Log().find("1 connections, 1 exchanges completed"), std::string::npos);
}

TEST_P(SimExchangeForms, EnqGetsTheLastMessageAgain) {
  const FormCase& c = GetParam();
  SimDialogue d(c.options, c.form);
  ASSERT_TRUE(d.Ready());
  // The ENQ is sent before any LOGON, so the server's last message is its greeting, and READY is
  // read twice.
  d.Client().Send(std::string(1, d.Seq()) + "ENQ");  // before the LOGON: "READY" again
  d.Expect(c.ready);
  d.Expect(c.ready);
  d.Client().Send(d.Logon());
  d.Expect(d.ReplySeq() + "ACK");
  // After the LOGON the last message is its ACK, so the ENQ brings back that same ACK.
  d.Client().Send(std::string(1, d.Seq()) + "ENQ");
  d.Expect(d.ReplySeq() + "ACK");
}

TEST_P(SimExchangeForms, DamagedClientFrameGetsNak) {
  const FormCase& c = GetParam();
  SimDialogue d(c.options, c.form);
  ASSERT_TRUE(d.Ready());
  d.Expect(c.ready);
  // Without this, the harness destructor would fail the test over the protocol error that the raw
  // write below causes on purpose.
  d.Server().ExpectProtocolErrors();
  // Forty identical bytes with no frame structure, written in one read.
  std::vector<uint8_t> garbage(40, 0x41);
  d.Client().SendRaw(garbage);
  // Only kSeqAlways puts a sequence character ("0") on the NAK; the other forms send a bare "NAK".
  d.Expect(c.form == SimForm::kSeqAlways ? "0NAK" : "NAK");
  // The NAK asked for the LOGON again, and it still goes through.
  d.Client().Send(d.Logon());
  d.Expect(d.ReplySeq() + "ACK");
  EXPECT_EQ(d.Server().Stop(), 0);
  // Stop must come first: ProtocolErrors reads the exit summary, which exists only once the
  // simulator has ended.
  EXPECT_EQ(d.Server().ProtocolErrors(), 1u) << d.Server().Log();
  EXPECT_EQ(d.Server().LogLines("protocol error: a read of 40 bytes holds no frame").size(), 1u);
}

TEST_P(SimExchangeForms, LogonOfAnotherFormIsRefused) {
  const FormCase& c = GetParam();
  SimDialogue d(c.options, c.form);
  ASSERT_TRUE(d.Ready());
  d.Expect(c.ready);
  const std::string logon = d.Logon();
  // The 55-byte LOGON where 48 bytes are due, and the other way round.
  d.Client().Send(c.form == SimForm::kOld ? "1LOGON$" + logon : logon.substr(7));
  d.Expect(c.form == SimForm::kSeqAlways ? "0NAK" : "NAK");
  EXPECT_EQ(d.Server().LogLines("not a LOGON").size(), 1u) << d.Server().Log();
}

// The name lambda ends each test name with the row's name, such as V020117.
INSTANTIATE_TEST_SUITE_P(, SimExchangeForms, ::testing::ValuesIn(kForms),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Appends "--version" and the version only when a version is given. An empty version leaves the
// options as they are, which the loops below use for the old form.
std::vector<std::string> With(std::vector<std::string> options, const std::string& version) {
  if (!version.empty()) options.insert(options.end(), {"--version", version});
  return options;
}

TEST(SimFaults, NoReadyAndSilence) {
  {
    SimDialogue d({"--fault", "no-ready"}, SimForm::kSeqAlways);
    ASSERT_TRUE(d.Ready());
    // With no-ready, the connection opens but the greeting never comes.
    d.ExpectSilence();
  }
  SimDialogue d(With({"--fault", "silent:answer"}, "020118"), SimForm::kSeqAlways);
  ASSERT_TRUE(d.Ready());
  d.LogOn("READY$020118");
  d.Client().Send(d.Transaction());
  d.Expect(d.ReplySeq() + "ACK");
  // With silent:answer the transaction is acknowledged but the answer never comes.
  d.ExpectSilence();
  d.Client().Send(std::string(1, d.Seq()) + "ENQ");  // silence means silence
  d.ExpectSilence();
}

TEST(SimFaults, NakTheTransactionTwice) {
  // Each pass builds a fresh simulator and dialogue. The empty version runs the old form.
  for (const std::string version : {"", "020117", "020118"}) {
    const SimForm form = version.empty()       ? SimForm::kOld
                         : version == "020117" ? SimForm::kSeqAnswer
                                               : SimForm::kSeqAlways;
    // "nak:trans:2" refuses the transaction twice. The same frame, resent unchanged, is accepted
    // on the third try and answered.
    SimDialogue d(With({"--fault", "nak:trans:2"}, version), form);
    ASSERT_TRUE(d.Ready());
    d.LogOn(version.empty() ? "READY" : "READY$" + version);
    const std::string transaction = d.Transaction();
    for (int i = 0; i < 2; ++i) {
      d.Client().Send(transaction);
      d.Expect(d.ReplySeq() + "NAK");
    }
    d.Client().Send(transaction);
    d.Expect(d.ReplySeq() + "ACK");
    d.ExpectWithServerSeq(kAnswer);
  }
}

TEST(SimFaults, NakTheLogon) {
  SimDialogue d(With({"--fault", "nak:logon"}, "020118"), SimForm::kSeqAlways);
  ASSERT_TRUE(d.Ready());
  d.Expect("READY$020118");
  const std::string logon = d.Logon();
  d.Client().Send(logon);
  // The first LOGON is refused with "1NAK"; the same frame sent again is acknowledged with "1ACK".
  d.Expect("1NAK");
  d.Client().Send(logon);
  d.Expect("1ACK");
}

TEST(SimFaults, ErrorInPlaceOfTheAnswer) {
  for (const std::string version : {"", "020117", "020118"}) {
    const SimForm form = version.empty()       ? SimForm::kOld
                         : version == "020117" ? SimForm::kSeqAnswer
                                               : SimForm::kSeqAlways;
    SimDialogue d(With({"--fault", "error"}, version), form);
    ASSERT_TRUE(d.Ready());
    d.LogOn(version.empty() ? "READY" : "READY$" + version);
    d.Client().Send(d.Transaction());
    d.Expect(d.ReplySeq() + "ACK");
    // ERROR takes the answer's place and gets the same close-out as an answer in each form.
    const char s = d.ExpectWithServerSeq("ERROR");
    if (form == SimForm::kOld) {
      d.Client().Send("ACK");
      EXPECT_TRUE(d.Client().WaitClosed());
    } else {
      d.Client().Send(std::string(1, s) + "ACK");
      d.Expect(std::string(1, s) + "EOT");
    }
  }
}

// The server's "ENQ" carries the client's sequence character, which the
// client compares; the client's reply ("0NAK" before it has made one) gets
// the message.
TEST(SimFaults, EnqInPlaceOfAMessage) {
  for (const std::string version : {"020117", "020118"}) {
    SCOPED_TRACE(version);
    const SimForm form = version == "020117" ? SimForm::kSeqAnswer : SimForm::kSeqAlways;
    // Two faults at once: an ENQ replaces the server's reply to the LOGON, and another replaces
    // the answer.
    SimDialogue d(With({"--fault", "enq:logon", "--fault", "enq:answer"}, version), form);
    ASSERT_TRUE(d.Ready());
    d.Expect("READY$" + version);
    d.Client().Send(d.Logon());
    d.Expect(d.ReplySeq() + "ENQ");
    d.Client().Send("0NAK");
    // The client's reply brings the withheld ACK of the LOGON.
    d.Expect(d.ReplySeq() + "ACK");
    d.Client().Send(d.Transaction());
    d.Expect(d.ReplySeq() + "ACK");
    d.Expect(std::string(1, d.Seq()) + "ENQ");
    d.Client().Send("0NAK");
    d.ExpectWithServerSeq(kAnswer);
  }
}

TEST(SimFaults, LogonRefused) {
  SimDialogue d(With({"--logon", "clerk,pw"}, "020117"), SimForm::kSeqAnswer);
  ASSERT_TRUE(d.Ready());
  d.Expect("READY$020117");
  // With "--logon clerk,pw" a wrong password is refused with ERROR.
  d.Client().Send(d.Logon("clerk", "wrong"));
  d.Expect("ERROR");
  // A second simulator with the same credentials accepts the right password. In the 020117 form
  // the LOGON's ACK carries no sequence character.
  SimDialogue ok(With({"--logon", "clerk,pw"}, "020117"), SimForm::kSeqAnswer);
  ASSERT_TRUE(ok.Ready());
  ok.Expect("READY$020117");
  ok.Client().Send(ok.Logon("clerk", "pw"));
  ok.Expect("ACK");
}

// An answer the client cannot use is answered with "NAK"; the server then
// sends it as it should be.
TEST(SimFaults, BadAnswersAreSentAgainOnNak) {
  struct Case {
    const char* fault;
    size_t payload_size;  // of the bad answer, sequence character included
    bool intact;
    int32_t seal_number;  // of the bad answer: -1 none, -2 whatever it holds
  };
  // Sizes are checked only where payload_size is non-zero. Only bad-seal:answer expects the frame,
  // and so the client, to hold no seal number.
  const Case cases[] = {
      {"short-answer", 31, true, -2},
      {"long-answer", 1101, true, -2},
      {"damage:answer", 0, false, -2},
      {"bad-seal:answer", 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The 200 ms gap keeps the bad answer in a write of its own, so Next reads it alone.
    SimDialogue d(With({"--fault", c.fault, "--gap-ms", "200"}, "020118"), SimForm::kSeqAlways);
    ASSERT_TRUE(d.Ready());
    d.LogOn("READY$020118");
    d.Client().Send(d.Transaction());
    d.Expect(d.ReplySeq() + "ACK");
    const std::optional<SimFrame> bad = d.Client().Next();
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->intact, c.intact);
    if (c.payload_size > 0) {
      EXPECT_EQ(bad->payload.size(), c.payload_size);
    }
    if (c.seal_number == -1) {
      EXPECT_EQ(bad->seal_number, -1);
      EXPECT_EQ(d.Client().SealNumber(), -1);
    }
    // As the library answers a damaged answer: "0NAK", sealed with the
    // number the bad frame carried; with none ("00-1" and no seal) the
    // server cannot check that frame either, and asks for it again.
    const bool unsealed = d.Client().SealNumber() < 0;
    // An intact bad answer is refused with its own sequence character before "NAK"; a damaged one
    // with "0NAK".
    d.Client().Send(c.intact ? bad->payload.substr(0, 1) + "NAK" : "0NAK");
    // An unsealed client NAK cannot be checked by the server. The server therefore sends a 4-byte
    // NAK of its own, which the client sends straight back.
    if (unsealed) {
      const std::optional<SimFrame> again = d.Client().Next();
      ASSERT_TRUE(again);
      EXPECT_TRUE(again->intact);
      ASSERT_EQ(again->payload.size(), 4u);
      EXPECT_EQ(again->payload.substr(1), "NAK");
      d.Client().Send(again->payload);
    }
    // Only after the refusal does the proper answer come, closed as usual.
    const char s = d.ExpectWithServerSeq(kAnswer);
    d.Client().Send(std::string(1, s) + "ACK");
    d.Expect(std::string(1, s) + "EOT");
  }
}

TEST(SimFaults, DamagedOrBadlySealedAck) {
  for (const std::string fault : {"damage:trans", "bad-seal:logon"}) {
    SCOPED_TRACE(fault);
    // A damaged frame cannot be split from the next one: read them apart.
    SimDialogue d(With({"--fault", fault, "--gap-ms", "200"}, "020118"), SimForm::kSeqAlways);
    ASSERT_TRUE(d.Ready());
    d.Expect("READY$020118");
    d.Client().Send(d.Logon());
    // bad-seal:logon leaves the LOGON's ACK unsealed. The client's first ENQ is then refused with
    // "0NAK", and a second ENQ gets "1ACK".
    if (fault == "bad-seal:logon") {
      const std::optional<SimFrame> ack = d.Client().Next();
      ASSERT_TRUE(ack);
      EXPECT_FALSE(ack->intact);
      EXPECT_EQ(ack->seal_number, -1);
      EXPECT_EQ(d.Client().SealNumber(), -1);
      d.Client().Send("1ENQ");  // carries "00-1": the server asks again
      d.Expect("0NAK");
      d.Client().Send("1ENQ");
      d.Expect("1ACK");
      // The transaction steps below apply only to damage:trans.
      continue;
    }
    d.Expect("1ACK");
    d.Client().Send(d.Transaction());
    // damage:trans damages the transaction's ACK; the answer still follows, intact.
    const std::optional<SimFrame> ack = d.Client().Next();
    ASSERT_TRUE(ack);
    EXPECT_FALSE(ack->intact);
    d.ExpectWithServerSeq(kAnswer);
  }
}

TEST(SimFaults, TwoFramesInOneWrite) {
  SimDialogue d(With({"--fault", "two-frames"}, "020118"), SimForm::kSeqAlways);
  ASSERT_TRUE(d.Ready());
  d.LogOn("READY$020118");
  d.Client().Send(d.Transaction());
  // With two-frames, the ACK and the answer share one write, so a single ReadFrames returns both.
  const std::vector<SimFrame> frames = d.Client().ReadFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].payload, "2ACK");
  EXPECT_EQ(frames[1].payload.substr(1), kAnswer);
}

TEST(SimFaults, FrameInTwoPieces) {
  // The answer is written in two pieces 30 ms apart. The client joins them into one intact frame,
  // and the verbose log (-v) notes the split once.
  SimDialogue d(With({"--fault", "split:answer", "--split-ms", "30", "-v"}, "020118"),
                SimForm::kSeqAlways);
  ASSERT_TRUE(d.Ready());
  d.LogOn("READY$020118");
  d.Client().Send(d.Transaction());
  d.Expect("2ACK");
  const std::optional<SimFrame> answer = d.Client().Next();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->intact);
  EXPECT_TRUE(answer->joined);
  EXPECT_EQ(answer->payload.substr(1), kAnswer);
  EXPECT_EQ(d.Server().LogLines("in two pieces").size(), 1u) << d.Server().Log();
}

// Without the fault the answer comes in a write of its own, a pause after
// the "ACK", so that a client reads the two apart.
TEST(SimFaults, AnswerFollowsTheAckAfterAPause) {
  SimDialogue d(With({"--gap-ms", "400"}, "020118"), SimForm::kSeqAlways);
  ASSERT_TRUE(d.Ready());
  d.LogOn("READY$020118");
  d.Client().Send(d.Transaction());
  // The 400 ms gap lets each ReadFrames call return exactly one frame.
  const std::vector<SimFrame> first = d.Client().ReadFrames();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].payload, "2ACK");
  const std::vector<SimFrame> second = d.Client().ReadFrames();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].payload.substr(1), kAnswer);
}

TEST(SimFaults, CloseAtEachStep) {
  const char* const steps[] = {"ready", "logon", "trans", "answer", "eot"};
  for (const std::string step : steps) {
    SCOPED_TRACE(step);
    SimDialogue d(With({"--fault", "close:" + step}, "020118"), SimForm::kSeqAlways);
    ASSERT_TRUE(d.Ready());
    // PlayUntil plays the dialogue up to the named step, where the close fault makes the server
    // drop the connection.
    d.PlayUntil(step);
    EXPECT_TRUE(d.Client().WaitClosed());
  }
}

}  // namespace
}  // namespace devado::test_support
