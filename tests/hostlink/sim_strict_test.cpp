// The simulator reads client frames as the protocol's servers do, one read
// one frame, and counts every other read as a protocol error (--lenient takes
// such reads apart); and it misbehaves as a hostile server or network does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/frame.h"
#include "sim_dialogue.h"

namespace devado::test_support {
namespace {

const std::vector<std::string> kV020118 = {"--version", "020118"};

std::vector<std::string> With(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The payload of a frame that must be sound.
std::string Unwrapped(std::vector<uint8_t> frame) {
  frame.push_back(0);
  TCrc16 crc;
  const UnwrappedFrame f = UnwrapFrame(frame.data(), frame.size() - 1, 7, crc);
  EXPECT_FALSE(f.bad_crc || f.bad_seal || f.decrypt_failed);
  return std::string(reinterpret_cast<const char*>(frame.data()), f.payload_len);
}

size_t WireSize(const std::string& payload) { return payload.size() + kFrameOverhead; }

TEST(SimStrict, ReadsThatAreNotOneFrameAreCountedAndRefused) {
  SimDialogue d(kV020118, SimForm::kSeqAlways);
  ASSERT_TRUE(d.Ready());
  d.Server().ExpectProtocolErrors();
  d.Expect("READY$020118");
  const std::vector<uint8_t> logon = d.Client().Frame(d.Logon());
  // Two frames in one read: one damaged block for the server.
  d.Client().SendRaw(Joined(logon, d.Client().Frame("1ENQ")));
  d.Expect("0NAK");
  EXPECT_EQ(d.Server().LogLines("holds 2 frames").size(), 1u) << d.Server().Log();
  // A frame in two reads: the first half is read (and refused) before the
  // second is sent.
  const size_t half = logon.size() / 2;
  d.Client().SendRaw(std::vector<uint8_t>(logon.begin(), logon.begin() + half));
  d.Expect("0NAK");
  d.Client().SendRaw(std::vector<uint8_t>(logon.begin() + half, logon.end()));
  d.Expect("0NAK");
  EXPECT_EQ(d.Server().LogLines("the rest of a frame begun in the read before").size(), 1u)
      << d.Server().Log();
  // A frame and bytes after it.
  d.Client().SendRaw(Joined(logon, std::vector<uint8_t>(5, 0x20)));
  d.Expect("0NAK");
  EXPECT_EQ(d.Server().LogLines("holds 1 frame and 5 bytes more").size(), 1u) << d.Server().Log();
  // A sound frame on its own still goes through.
  d.Client().Send(d.Logon());
  d.Expect("1ACK");
  EXPECT_EQ(d.Server().Stop(), 0);
  EXPECT_EQ(d.Server().ProtocolErrors(), 4u) << d.Server().Log();
}

TEST(SimStrict, LenientTakesFramesInOneReadApart) {
  SimDialogue d(With(kV020118, {"--lenient"}), SimForm::kSeqAlways);
  ASSERT_TRUE(d.Ready());
  d.Expect("READY$020118");
  const std::vector<uint8_t> logon = d.Client().Frame(d.Logon());
  d.Client().SendRaw(Joined(logon, d.Client().Frame("1ENQ")));
  d.Expect("1ACK");
  d.Expect("1ACK");
  d.Client().SendRaw(Joined(d.Client().Frame(d.Transaction()), d.Client().Frame("2ENQ")));
  d.Expect("2ACK");
  d.ExpectWithServerSeq(kAnswer);
  EXPECT_EQ(d.Server().Stop(), 0);
  EXPECT_EQ(d.Server().ProtocolErrors(), 0u) << d.Server().Log();
}

// Up to the transaction's "ACK"; the answer step is next.
void UpToAnswer(SimDialogue& d) {
  ASSERT_TRUE(d.Ready());
  d.LogOn("READY$020118");
  d.Client().Send(d.Transaction());
  d.Expect("2ACK");
}

// The transaction's "ACK" and what follows it, read as raw bytes: a client
// that reads late gets them in one read.
std::vector<uint8_t> AckAndThen(SimDialogue& d, size_t more) {
  EXPECT_TRUE(d.Ready());
  d.LogOn("READY$020118");
  d.Client().Send(d.Transaction());
  const size_t ack = WireSize("2ACK");
  std::vector<uint8_t> bytes = d.Client().ReadRaw(ack + more);
  EXPECT_EQ(bytes.size(), ack + more);
  if (bytes.size() < ack) return {};
  EXPECT_EQ(Unwrapped(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ack)), "2ACK");
  return std::vector<uint8_t>(bytes.begin() + ack, bytes.end());
}

TEST(SimHostile, NoiseBeforeOrWithTheAnswer) {
  for (const std::string fault : {"noise-joined:answer:60", "noise-before:answer:5"}) {
    SCOPED_TRACE(fault);
    SimDialogue d(With(kV020118, {"--fault", fault, "--noise-ms", "20"}), SimForm::kSeqAlways);
    const size_t noise = fault == "noise-joined:answer:60" ? 60 : 5;
    const std::vector<uint8_t> bytes = AckAndThen(d, noise + WireSize("1" + kAnswer));
    ASSERT_GT(bytes.size(), noise);
    const std::string answer =
        Unwrapped(std::vector<uint8_t>(bytes.begin() + static_cast<long>(noise), bytes.end()));
    EXPECT_EQ(answer.substr(1), kAnswer);
    d.Client().Send(answer.substr(0, 1) + "ACK");
    d.Expect(answer.substr(0, 1) + "EOT");
  }
}

TEST(SimHostile, NoiseInPlaceOfTheAnswerThenTheAnswerOnNak) {
  SimDialogue d(With(kV020118, {"--fault", "noise:answer:3000"}), SimForm::kSeqAlways);
  EXPECT_EQ(AckAndThen(d, 3000).size(), 3000u);
  d.Client().Send("0NAK");
  d.ExpectWithServerSeq(kAnswer);
}

TEST(SimHostile, LongestAnswerInPiecesAndMerged) {
  {
    SimDialogue d(With(kV020118, {"--fault", "longest-answer", "--fault", "pieces:answer:100"}),
                  SimForm::kSeqAlways);
    UpToAnswer(d);
    const std::optional<SimFrame> answer = d.Client().Next();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->intact);
    EXPECT_TRUE(answer->joined);
    ASSERT_EQ(answer->payload.size(), 1025u);
    EXPECT_EQ(answer->payload.substr(1, kAnswer.size()), kAnswer);
    EXPECT_EQ(d.Server().LogLines("fault pieces").size(), 1u) << d.Server().Log();
  }
  SimDialogue d(With(kV020118, {"--fault", "longest-merged"}), SimForm::kSeqAlways);
  ASSERT_TRUE(d.Ready());
  d.LogOn("READY$020118");
  d.Client().Send(d.Transaction());
  // One write: "ACK", the answer and the first 10 bytes of "EOT".
  const size_t eot = WireSize("1EOT");
  const size_t first = WireSize("2ACK") + WireSize(std::string(1025, ' ')) + 10;
  const std::vector<uint8_t> bytes = d.Client().ReadRaw(first + eot - 10);
  ASSERT_EQ(bytes.size(), first + eot - 10);
  EXPECT_EQ(Unwrapped(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 21)), "2ACK");
  const std::string answer =
      Unwrapped(std::vector<uint8_t>(bytes.begin() + 21, bytes.end() - static_cast<long>(eot)));
  ASSERT_EQ(answer.size(), 1025u);
  EXPECT_EQ(Unwrapped(std::vector<uint8_t>(bytes.end() - static_cast<long>(eot), bytes.end())),
            answer.substr(0, 1) + "EOT");
  // The client's "ACK" comes after the "EOT": nothing more is sent.
  d.Client().Send(answer.substr(0, 1) + "ACK");
  d.ExpectSilence();
}

TEST(SimHostile, ResetInsteadOfOrAfterAMessage) {
  for (const std::string step : {"ready", "logon", "trans", "answer", "eot"}) {
    SCOPED_TRACE(step);
    SimDialogue d(With(kV020118, {"--fault", "reset:" + step}), SimForm::kSeqAlways);
    ASSERT_TRUE(d.Ready());
    d.PlayUntil(step);
    EXPECT_TRUE(d.Client().WaitReset());
  }
  SimDialogue d(With(kV020118, {"--fault", "reset-after:answer"}), SimForm::kSeqAlways);
  UpToAnswer(d);
  d.ExpectWithServerSeq(kAnswer);
  EXPECT_TRUE(d.Client().WaitReset());
}

TEST(SimHostile, EnqFloodThenTheAnswer) {
  SimDialogue d(With(kV020118, {"--fault", "enq-flood:answer:3", "--flood-ms", "10"}),
                SimForm::kSeqAlways);
  UpToAnswer(d);
  for (int i = 0; i < 3; ++i) d.Expect("2ENQ");
  // The client's replies get nothing during the flood.
  d.Client().Send("0NAK");
  d.ExpectWithServerSeq(kAnswer);
  EXPECT_TRUE(d.Server().WaitLogLines("ignored"));
}

TEST(SimHostile, EnqKeepAliveForGood) {
  SimDialogue d(With(kV020118, {"--fault", "enq-keepalive", "--keepalive-ms", "30"}),
                SimForm::kSeqAlways);
  UpToAnswer(d);
  d.Expect("2ENQ");
  d.Client().Send("0NAK");
  for (int i = 0; i < 3; ++i) d.Expect("2ENQ");
  EXPECT_TRUE(d.Server().WaitLogLines("ignored"));
}

TEST(SimHostile, RefusesBadNumbers) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--fault", "noise:answer:0"},
                                             {"--fault", "reset:answer:2"},
                                             {"--fault", "nak:trans:1000000"},
                                             {"--fault", "enq-keepalive:ready"},
                                             {"--keepalive-ms", "0"}}) {
    SimServer sim(options);
    EXPECT_EQ(sim.Port(), 0);
    EXPECT_NE(sim.WaitExit(), 0);
  }
}

}  // namespace
}  // namespace devado::test_support
