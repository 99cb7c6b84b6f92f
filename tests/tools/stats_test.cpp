// devado stats on a log folder that real exchanges with the simulator fill:
// one of each outcome, a damaged frame, and the oldest form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hostlink/sim_harness.h"
#include "log/log_record.h"
#include "testing/temp_folder.h"

namespace devado {
namespace {

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class StatsTool : public ::testing::Test {
 protected:
  // Runs the tool with the library's log folder and a short protocol second.
  int Run(const std::vector<std::string>& args) {
    std::string command = "cd " + Quote(folder_.Folder()) +
                          " && DEVADO_LOG_DIR=" + Quote(folder_.Folder()) + " DEVADO_TICK_MS=50 " +
                          Quote(DEVADO_TOOL);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >stdout.txt 2>stderr.txt; echo $? >status.txt";
    EXPECT_EQ(std::system(command.c_str()), 0);
    out_ = folder_.Read("stdout.txt");
    err_ = folder_.Read("stderr.txt");
    return std::stoi(folder_.Read("status.txt"));
  }

  test_support::TempFolder folder_;
  std::string out_;
  std::string err_;
};

struct Exchange {
  std::vector<std::string> sim_options;
  int status;  // of devado send: 0 for an answer, else the final code
};

TEST_F(StatsTool, CountsTheExchangesOfALogFolder) {
  const Exchange exchanges[] = {
      {{"--version", "020118"}, 0},
      {{"--version", "020117", "--fault", "nak:trans:4"}, 3},
      {{"--version", "020118", "--fault", "close:answer"}, 4},
      {{"--version", "020117", "--fault", "error:logon"}, 6},
      {{"--version", "020118", "--fault", "error:answer"}, 7},
      {{"--version", "020117", "--fault", "damage:answer"}, 0},
      {{}, 0},  // the oldest form
  };
  std::vector<uint16_t> ports;
  for (const Exchange& e : exchanges) {
    test_support::SimServer sim(e.sim_options);
    ASSERT_NE(sim.Port(), 0);
    ports.push_back(sim.Port());
    EXPECT_EQ(Run({"send", "--port", std::to_string(sim.Port()), "--type", "a40", "--ident",
                   "00004711", "--data", "payment"}),
              e.status)
        << out_ << err_;
  }
  const std::string logs = folder_.File("VekLogs");

  ASSERT_EQ(Run({"stats", "--json", logs}), 0) << err_;
  const std::string expect_in_json[] = {
      "\"transactions\":7,\"by_outcome\":{\"1\":3,\"3\":1,\"4\":1,\"6\":1,\"7\":1}",
      "\"127.0.0.1:" + std::to_string(ports[1]) + "\":{\"3\":1}",
      "\"127.0.0.1:" + std::to_string(ports[6]) + "\":{\"1\":1}",
      "\"connect_to_answer_seconds\":{\"resolution\":1,\"count\":3,",
      "\"damaged_frames\":1,",
      "\"reconnects\":0,\"unattributed\":0,",
      "\"Bad crc\":1",
  };
  for (const std::string& part : expect_in_json) {
    EXPECT_NE(out_.find(part), std::string::npos) << part << "\n" << out_;
  }

  ASSERT_EQ(Run({"stats", logs}), 0) << err_;
  for (const char* line :
       {"Transactions: 7\n", "  1  3  answer ready\n", "  3  1  transaction failed\n",
        "  4  1  connection lost\n", "  6  1  no connection, or logon refused\n",
        "  7  1  error reported by the server, or exchange not completed\n", "Damaged frames received: 1\n",
        "whole seconds"}) {
    EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
  }

  ASSERT_EQ(Run({"stats", "--prometheus", logs}), 0) << err_;
  for (const char* line :
       {"# TYPE devado_transactions_total counter\n",
        "devado_transactions_total{outcome=\"1\"} 3\n",
        "devado_transactions_total{outcome=\"4\"} 1\n",
        "devado_connect_to_answer_seconds_count 3\n", "devado_damaged_frames_total 1\n",
        "devado_errors_total{kind=\"Bad crc\"} 1\n"}) {
    EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
  }

  // A span of time with no records in it; a folder that is not there.
  ASSERT_EQ(Run({"stats", "--json", "--until", "2000-01-01", logs}), 0);
  EXPECT_NE(out_.find("\"records\":0,"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\"transactions\":0,"), std::string::npos) << out_;
  EXPECT_EQ(Run({"stats", folder_.File("missing")}), 1);
  EXPECT_NE(err_.find("no such file or folder"), std::string::npos) << err_;
}

// Two sessions at once, to two servers, their records interleaved as the
// message thread wrote them; the second's "ERROR" and "EOT" come while the
// first waits for its own "EOT".
TEST_F(StatsTool, GivesInterleavedRecordsToTheSessionTheyContinue) {
  const std::string logon = "LOGON$clerk                secret               020117";
  const std::string request = "a4000004711001200340001SAMPLE payment";
  const std::string answer = "A4000004711003400120001ANSWER OK:tnemyap";
  const struct {
    int second;
    const char* name;
    std::string data;
  } records[] = {
      {0, "DEVADO", "Start"},
      {0, "DEVADO", "Connecting to Server at 10.0.0.1 Winsock port: 7001"},
      {0, "DEVADO", "Connecting to Server at 10.0.0.2 Winsock port: 7001"},
      {0, "DEVADO", "Connected"},
      {0, "DEVADO", "Connected"},
      {0, "VEKSRV", "READY$020118"},
      {0, "DEVADO", "1" + logon},
      {1, "VEKSRV", "READY$020118"},
      {1, "DEVADO", "1" + logon},
      {1, "VEKSRV", "1ACK"},
      {1, "DEVADO", "2" + request},
      {1, "VEKSRV", "1ACK"},
      {1, "DEVADO", "2" + request},
      {1, "VEKSRV", "2ACK"},
      {2, "VEKSRV", "2ACK"},
      {3, "VEKSRV", "5" + answer},
      {3, "DEVADO", "5ACK"},
      {4, "VEKSRV", "6ERROR"},
      {4, "DEVADO", "6ACK"},
      {5, "VEKSRV", "6EOT"},
      {5, "DEVADO", "Close"},
      {6, "VEKSRV", "5EOT"},
      {6, "DEVADO", "Close"},
      {7, "DEVADO", "Exit"},
  };
  std::filesystem::create_directory(folder_.Path() / "VekLogs");
  std::ofstream file(folder_.Path() / "VekLogs" / "20261207.log", std::ios::binary);
  for (const auto& r : records) {
    const auto bytes = MakeLogRecord({2026, 12, 7, 14, 3, r.second}, r.name, r.data.data(),
                                     static_cast<uint16_t>(r.data.size()));
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  file.close();

  ASSERT_EQ(Run({"stats", "--json", folder_.File("VekLogs")}), 0) << err_;
  for (const char* part :
       {"\"transactions\":2,\"by_outcome\":{\"1\":1,\"7\":1}",
        "\"by_server\":{\"10.0.0.1:7001\":{\"1\":1},\"10.0.0.2:7001\":{\"7\":1}}",
        "\"connect_to_answer_seconds\":{\"resolution\":1,\"count\":1,\"median\":3,",
        "\"unattributed\":0,"}) {
    EXPECT_NE(out_.find(part), std::string::npos) << part << "\n" << out_;
  }
}

}  // namespace
}  // namespace devado
