// The library against the strict simulator, through real sockets: whatever a
// hostile server or network does, the library writes each frame in a read of
// the server's own (the simulator counts every other read as a protocol
// error, and the test then fails), and every session ends in a final state
// that the host is told of and can collect.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "devado32.h"
#include "hostlink/link_settings.h"
#include "hostlink/sim_harness.h"
#include "library/host.h"
#include "testing/tls_files.h"

namespace devado::test_support {
namespace {

constexpr int kFinalTimeoutMs = 20000;
// Either outcome is sound: the noise refused and the answer asked for again,
// or the exchange given up.
constexpr int32_t kOneOrSeven = -1;

struct StrictCase {
  const char* name;
  std::vector<std::string> sim;  // options besides --version 020118
  int32_t final_state;
  size_t answer_size = 0;     // of the answer collected with 1; 0: any
  bool no_nak = false;        // the library never asked the server to send again
  int max_client_frames = 0;  // bound on the frames the server received; 0: none
};

void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.name; }

bool IsFinal(int32_t state) {
  return state == 1 || state == 3 || state == 4 || state == 6 || state == 7;
}

class StrictSim : public ::testing::TestWithParam<StrictCase> {
 protected:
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

  void TearDown() override { SetLinkSettings({}); }
  void Run(bool tls);

  HostWindow host_;
};

// Runs the case over plain TCP, or over TLS: then each write of the server
// is one record, so the frames meet and part inside the records as they do
// in the reads of a plain connection.
void StrictSim::Run(bool tls) {
  const StrictCase& c = GetParam();
  std::vector<std::string> options = {"--version", "020118"};
  options.insert(options.end(), c.sim.begin(), c.sim.end());
  if (tls) {
    ASSERT_TRUE(TlsFiles::Get().Made());
    TLinkSettings link;
    link.tls = true;
    link.tls_settings.ca_file = TlsFiles::Get().Ca();
    SetLinkSettings(link);
    options.insert(options.end(), {"--tls-cert", TlsFiles::Get().ServerCert(), "--tls-key",
                                   TlsFiles::Get().ServerKey()});
  }
  SimServer sim(options);
  ASSERT_NE(sim.Port(), 0);
  Blocks blocks("127.0.0.1", sim.Port());
  const std::string message = Message();
  const int32_t h = SendTrans(blocks.connection, blocks.logon, message.data(),
                              static_cast<uint16_t>(message.size()), host_.Window(), kNotify);
  ASSERT_GE(h, 32);
  const int32_t final_state = WaitFinal(h);
  if (c.final_state == kOneOrSeven) {
    EXPECT_TRUE(final_state == 1 || final_state == 7) << final_state << "\n" << sim.Log();
  } else {
    EXPECT_EQ(final_state, c.final_state) << sim.Log();
  }
  // Collectable, with the state notified.
  char answer[1024];
  uint16_t len = sizeof answer;
  EXPECT_EQ(ReceiveTrans(h, answer, &len), final_state);
  if (final_state == 1 && c.answer_size > 0) {
    EXPECT_EQ(len, c.answer_size);
  }
  EXPECT_EQ(sim.Stop(), 0);
  if (c.no_nak) {
    EXPECT_TRUE(sim.LogLines("NAK\" (").empty()) << sim.Log();
  }
  if (c.max_client_frames > 0) {
    EXPECT_LE(sim.LogLines("] <- ").size(), static_cast<size_t>(c.max_client_frames)) << sim.Log();
  }
  if (tls) {
    EXPECT_EQ(sim.LogLines("TLS established").size(), 1u) << sim.Log();
  }
}

TEST_P(StrictSim, EndsInTheSoundState) { Run(false); }

TEST_P(StrictSim, EndsInTheSoundStateOverTls) { Run(true); }

const StrictCase kCases[] = {
    {"AckAndAnswerInOneWrite", {"--fault", "two-frames"}, 1},
    {"AnswerInTwoPieces", {"--fault", "split:answer"}, 1},
    {"AnswerInPiecesOf10Bytes", {"--fault", "pieces:answer:10"}, 1},
    {"LongestAnswer", {"--fault", "longest-answer"}, 1, 1024},
    // Noise and the answer in one read: the noise is dropped without a reply.
    {"NoiseJoinedWithTheAnswer60", {"--fault", "noise-joined:answer:60"}, 1, 0, true},
    {"NoiseJoinedWithTheAnswer5", {"--fault", "noise-joined:answer:5"}, 1, 0, true},
    // Noise read alone is one damaged frame: "NAK", and the answer comes.
    {"NoiseThenTheAnswerApart", {"--fault", "noise-before:answer:60", "--noise-ms", "500"}, 1},
    {"NoiseBurstInPlaceOfTheAnswer", {"--fault", "noise:answer:3000"}, 1},
    {"NoiseBurst64KiB", {"--fault", "noise:answer:65536"}, kOneOrSeven},
    {"NoiseBurst1MiB", {"--fault", "noise:answer:1048576"}, kOneOrSeven},
    // 30 stray bytes, then the longest answer, in pieces of 100 bytes.
    {"StrayBytesThenTheLongestAnswerInPieces",
     {"--fault", "noise-joined:answer:30", "--fault", "longest-answer", "--fault",
      "pieces:answer:100"},
     1,
     1024,
     true},
    {"AckLongestAnswerAndPartOfEotInOneWrite", {"--fault", "longest-merged"}, 1, 1024},
    {"ResetBeforeReady", {"--fault", "reset:ready"}, 4},
    {"ResetInPlaceOfTheLogonsAck", {"--fault", "reset:logon"}, 4},
    {"ResetInPlaceOfTheTransactionsAck", {"--fault", "reset:trans"}, 4},
    {"ResetInPlaceOfTheAnswer", {"--fault", "reset:answer"}, 4},
    {"ResetInPlaceOfEot", {"--fault", "reset:eot"}, 4},
    // The answer came, its acknowledgement meets the reset.
    {"ResetRightAfterTheAnswer", {"--fault", "reset-after:answer"}, 4},
    // "ENQ" without progress is answered a bounded number of times. The
    // library replies to each at once: they come far enough apart for the
    // simulator to read each reply alone on a loaded machine.
    {"EnqKeepAliveInPlaceOfTheAnswer",
     {"--fault", "enq-keepalive", "--keepalive-ms", "150"},
     7,
     0,
     false,
     20},
    {"EnqFloodBeforeTheAnswer",
     {"--fault", "enq-flood:answer:100", "--flood-ms", "150"},
     7,
     0,
     false,
     20},
};

INSTANTIATE_TEST_SUITE_P(, StrictSim, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace devado::test_support
