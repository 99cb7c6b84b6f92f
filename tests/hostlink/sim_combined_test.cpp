// Faults at one step of the simulator combine, and the faults that catch a
// client writing two frames into one read of the server: the "ACK" repeated
// in one write, an "ENQ" just before the client's own countdown, and a
// server that reads late.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "sim_dialogue.h"

namespace devado::test_support {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> V020118(std::vector<std::string> more) {
  more.insert(more.begin(), {"--version", "020118", "-v"});
  return more;
}

std::string Unwrapped(std::vector<uint8_t> frame, bool* sound = nullptr) {
  frame.push_back(0);
  TCrc16 crc;
  const UnwrappedFrame f = UnwrapFrame(frame.data(), frame.size() - 1, 7, crc);
  if (sound != nullptr) *sound = !f.bad_crc && !f.bad_seal && !f.decrypt_failed;
  return std::string(reinterpret_cast<const char*>(frame.data()), f.payload_len);
}

// Up to the transaction's "ACK"; the answer step is next.
void UpToAnswer(SimDialogue& d) {
  ASSERT_TRUE(d.Ready());
  d.LogOn("READY$020118");
  d.Client().Send(d.Transaction());
  d.Expect("2ACK");
}

// Flaws of the frame at one step: each fault does its part to the one
// frame, as the simulator's log of what it sent shows.
TEST(SimCombined, FlawsOfOneFrameCombine) {
  struct Case {
    std::vector<std::string> faults;
    std::string logged;
  };
  const Case cases[] = {
      {{"damage:answer", "split:answer"}, ", damaged, in two pieces)"},
      {{"bad-seal:answer", "split:answer"}, ", seal number field \"12a4\", in two pieces)"},
      {{"damage:answer", "bad-seal:answer"}, ", damaged, seal number field \"12a4\")"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options;
    for (const std::string& f : c.faults) options.insert(options.end(), {"--fault", f});
    SimDialogue d(V020118(options), SimForm::kSeqAlways);
    UpToAnswer(d);
    const size_t wire = kAnswer.size() + 1 + kFrameOverhead;
    bool sound = true;
    Unwrapped(d.Client().ReadRaw(wire), &sound);
    EXPECT_FALSE(sound) << c.logged;
    EXPECT_TRUE(d.Server().WaitLogLines(c.logged)) << d.Server().Log();
  }
}

// Noise before the message with a pause, and noise joined to it, at one
// step: the first noise, the pause, then the second noise and the message.
TEST(SimCombined, NoisesOfOneStepCombine) {
  SimDialogue d(V020118({"--fault", "noise-before:answer:5", "--fault", "noise-joined:answer:60",
                         "--noise-ms", "20"}),
                SimForm::kSeqAlways);
  UpToAnswer(d);
  const size_t wire = kAnswer.size() + 1 + kFrameOverhead;
  const std::vector<uint8_t> bytes = d.Client().ReadRaw(5 + 60 + wire);
  ASSERT_EQ(bytes.size(), 5 + 60 + wire);
  bool sound = false;
  const std::string answer =
      Unwrapped(std::vector<uint8_t>(bytes.begin() + 65, bytes.end()), &sound);
  EXPECT_TRUE(sound);
  EXPECT_EQ(answer.substr(1), kAnswer);
}

TEST(SimCombined, RepeatAckSendsTheAckTwiceInOneWrite) {
  SimDialogue d(V020118({"--fault", "repeat-ack:logon"}), SimForm::kSeqAlways);
  ASSERT_TRUE(d.Ready());
  d.Expect("READY$020118");
  d.Client().Send(d.Logon());
  const size_t ack = 4 + kFrameOverhead;
  const std::vector<uint8_t> bytes = d.Client().ReadRaw(2 * ack);
  ASSERT_EQ(bytes.size(), 2 * ack);
  EXPECT_EQ(Unwrapped(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ack)), "1ACK");
  EXPECT_EQ(Unwrapped(std::vector<uint8_t>(bytes.begin() + ack, bytes.end())), "1ACK");
  // Once: the next LOGON gets one.
  d.Client().Send(d.Logon());
  d.Expect("1ACK");
  d.ExpectSilence();
}

// The "ENQ" comes in place of the reply, no sooner than --late-enq-ms after
// the client's frame; the client's reply to it gets the reply.
TEST(SimCombined, LateEnqComesAfterItsTime) {
  SimDialogue d(V020118({"--fault", "late-enq:logon", "--late-enq-ms", "300"}),
                SimForm::kSeqAlways);
  ASSERT_TRUE(d.Ready());
  d.Expect("READY$020118");
  const Clock::time_point sent = Clock::now();
  d.Client().Send(d.Logon());
  d.Expect("1ENQ");
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(300));
  d.Client().Send("0NAK");
  d.Expect("1ACK");
}

// A server that reads late finds two client frames in one read when they
// come close together, and counts it.
TEST(SimCombined, LateReaderFindsFramesThatCameTogether) {
  SimDialogue d(V020118({"--read-delay-ms", "300"}), SimForm::kSeqAlways);
  ASSERT_TRUE(d.Ready());
  d.Server().ExpectProtocolErrors();
  d.Expect("READY$020118");
  d.Client().Send(d.Logon());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  d.Client().Send("1ENQ");
  d.Expect("0NAK");
  EXPECT_EQ(d.Server().Stop(), 0);
  EXPECT_EQ(d.Server().ProtocolErrors(), 1u) << d.Server().Log();
  EXPECT_EQ(d.Server().LogLines("holds 2 frames").size(), 1u) << d.Server().Log();
}

}  // namespace
}  // namespace devado::test_support
