// `devado send` carries a transaction through the shared library to the
// simulator, as a host does, and reports what came back: the whole stack
// from the exported entry points down to the frames on the wire.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "sim_harness.h"
#include "testing/temp_folder.h"

namespace devado::test_support {
namespace {

struct SendResult {
  std::optional<int> exit_code;
  std::string output;
};

// Runs `devado send` against the port with the library's folders in a
// temporary folder and short protocol seconds.
SendResult Send(uint16_t port, const std::vector<std::string>& extra = {},
                const std::string& timeout = "30", const std::string& tick_ms = "50") {
  TempFolder folder;
  std::vector<std::string> args = {"send",      "--port",   std::to_string(port),
                                   "--ident",   "ID000001", "--n1",
                                   "12",        "--n2",     "34",
                                   "--n3",      "56",       "--extra",
                                   "TEXT",      "--data",   "hello world",
                                   "--timeout", timeout};
  args.insert(args.end(), extra.begin(), extra.end());
  platform::ChildProcess tool;
  SendResult r;
  if (!tool.Start(DEVADO_TOOL_PATH, args, folder.File("stderr"),
                  {"DEVADO_LOG_DIR=" + folder.Folder(), "DEVADO_HOME=" + folder.Folder(),
                   "DEVADO_TICK_MS=" + tick_ms})) {
    ADD_FAILURE() << "devado did not start";
    return r;
  }
  std::string line;
  while (tool.ReadLine(line, 60000)) r.output += line + "\n";
  r.exit_code = tool.Wait(30000);
  r.output += folder.Read("stderr");
  return r;
}

struct SendCase {
  const char* name;
  std::vector<std::string> sim_options;
  int exit_code;
  std::vector<std::string> expected;  // lines, or parts of lines, of the output
};

const SendCase kCases[] = {
    {"OldForm", {}, 0, {"final code 1: answer ready", "data            \"OK:dlrow olleh\""}},
    {"V020117",
     {"--version", "020117"},
     0,
     {"notification: state 2 (accepted, answer awaited)", "notification: state 1 (answer ready)",
      "  message type    \"A40\"", "  number 1        \"0012\"", "  number 2        \"0034\"",
      "  text            \"ANSWER \"", "final code 1: answer ready"}},
    {"V020118",
     {"--version", "020118"},
     0,
     {"notification: state 2", "notification: state 1", "final code 1: answer ready"}},
    {"ShortAnswerIsAskedAgain",
     {"--version", "020118", "--fault", "short-answer"},
     0,
     {"final code 1: answer ready", "(14 bytes)"}},
    {"ServerAsksAgain",
     {"--version", "020117", "--fault", "enq:logon", "--fault", "enq:answer"},
     0,
     {"final code 1: answer ready"}},
    {"ServerError", {"--version", "020118", "--fault", "error"}, 7, {"final code 7"}},
    {"NakLimit", {"--version", "020118", "--fault", "nak:trans:4"}, 3, {"final code 3"}},
    {"ClosedBeforeTheAnswer",
     {"--version", "020118", "--fault", "close:answer"},
     4,
     {"notification: state 2", "final code 4: connection lost"}},
};

// A client reads two frames that arrive together as one damaged frame; a
// loaded machine (sanitizers, parallel tests) may be slow to read the "ACK"
// before the answer comes, so the simulator waits longer than its default.
std::vector<std::string> Paced(std::vector<std::string> options) {
  options.insert(options.end(), {"--gap-ms", "100"});
  return options;
}

class DevadoSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(DevadoSend, ReportsTheOutcome) {
  const SendCase& c = GetParam();
  SimServer sim(Paced(c.sim_options));
  ASSERT_NE(sim.Port(), 0);
  const SendResult r = Send(sim.Port());
  EXPECT_EQ(r.exit_code, c.exit_code) << r.output << sim.Log();
  for (const std::string& text : c.expected) {
    EXPECT_NE(r.output.find(text), std::string::npos) << text << " missing in\n" << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(, DevadoSend, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DevadoSendNoServer, GivesUpAfterTheReconnections) {
  uint16_t port;
  {
    SimServer gone;  // a port that was free a moment ago and is closed now
    port = gone.Port();
    ASSERT_NE(port, 0);
  }
  const SendResult r = Send(port);
  EXPECT_EQ(r.exit_code, 6) << r.output;
  EXPECT_NE(r.output.find("final code 6: no connection, or logon refused"), std::string::npos)
      << r.output;
}

// A server silent after the transaction's "ACK": the session ends with 7
// when the time runs out, as with the library's answer timeout.
TEST(DevadoSendTimeout, SilentServerEndsWithSeven) {
  SimServer sim({"--version", "020118", "--fault", "silent:answer"});
  ASSERT_NE(sim.Port(), 0);
  const SendResult r = Send(sim.Port(), {}, "2");
  EXPECT_EQ(r.exit_code, 7) << r.output << sim.Log();
  EXPECT_NE(r.output.find("notification: state 2"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("final code 7"), std::string::npos) << r.output;
}

// A server that reads late (here 100 or 250 ms after data arrives) finds
// two frames of the client's in one read when the client writes them close
// together. The library writes one frame per read of its own: the "ACK" of
// the LOGON repeated in one write gets one frame back, and a reply to the
// server's "ENQ" restarts the countdown, so that the library's own "ENQ"
// does not follow it (the "ENQ" comes 150 ms before the 1,500 ms of the
// library's countdown, as countdown seconds of 500 ms make it).
struct LateReaderCase {
  const char* name;
  std::vector<std::string> sim_options;
};

const LateReaderCase kLateReaderCases[] = {
    {"LogonAckRepeatedOldForm", {"--fault", "repeat-ack:logon", "--read-delay-ms", "100"}},
    {"LogonAckRepeated020117",
     {"--version", "020117", "--fault", "repeat-ack:logon", "--read-delay-ms", "100"}},
    {"LogonAckRepeated020118",
     {"--version", "020118", "--fault", "repeat-ack:logon", "--read-delay-ms", "100"}},
    {"EnqBeforeTheCountdownAfterTheLogon",
     {"--version", "020118", "--fault", "late-enq:logon", "--late-enq-ms", "1100",
      "--read-delay-ms", "250"}},
    {"EnqBeforeTheCountdownAfterTheTransaction",
     {"--version", "020117", "--fault", "late-enq:trans", "--late-enq-ms", "1100",
      "--read-delay-ms", "250"}},
};

void PrintTo(const LateReaderCase& c, std::ostream* os) { *os << c.name; }

class DevadoSendLateReader : public ::testing::TestWithParam<LateReaderCase> {};

TEST_P(DevadoSendLateReader, OneFramePerRead) {
  const LateReaderCase& c = GetParam();
  SimServer sim(c.sim_options);
  ASSERT_NE(sim.Port(), 0);
  const SendResult r = Send(sim.Port(), {}, "30", "500");
  EXPECT_EQ(r.exit_code, 0) << r.output << sim.Log();
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(sim.ProtocolErrors(), 0u) << sim.Log();
}

INSTANTIATE_TEST_SUITE_P(, DevadoSendLateReader, ::testing::ValuesIn(kLateReaderCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DevadoSendRaw, SendsTheMessageAsItStands) {
  SimServer sim(Paced({"--version", "020118"}));
  ASSERT_NE(sim.Port(), 0);
  TempFolder folder;
  platform::ChildProcess tool;
  ASSERT_TRUE(tool.Start(DEVADO_TOOL_PATH,
                         {"send", "--port", std::to_string(sim.Port()), "--raw",
                          "b17ABCDEFGH000100020003xyz    \\x01\\x7f"},
                         "",
                         {"DEVADO_LOG_DIR=" + folder.Folder(), "DEVADO_HOME=" + folder.Folder(),
                          "DEVADO_TICK_MS=50"}));
  std::string output;
  std::string line;
  while (tool.ReadLine(line, 60000)) output += line + "\n";
  EXPECT_EQ(tool.Wait(30000), 0) << output << sim.Log();
  EXPECT_NE(output.find("data            \"OK:\\x7F\\x01\" (5 bytes)"), std::string::npos)
      << output;
  EXPECT_EQ(sim.LogLines("<- \"2b17ABCDEFGH000100020003xyz    \\x01\\x7F\"").size(), 1u)
      << sim.Log();
}

}  // namespace
}  // namespace devado::test_support
