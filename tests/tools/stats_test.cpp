// devado stats on log folders that real exchanges with the simulator fill:
// one of each outcome, every way a session ends, a damaged frame, and the
// oldest form; and on logs written here where no simulator can fill them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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
  // Runs the tool with the library's log folder (the test's folder, or a
  // folder in it) and a short protocol second.
  int Run(const std::vector<std::string>& args, const std::string& log_folder = "",
          int tick_ms = 50) {
    const std::string logs = log_folder.empty() ? folder_.Folder() : folder_.File(log_folder);
    std::string command = "cd " + Quote(folder_.Folder()) + " && DEVADO_LOG_DIR=" + Quote(logs) +
                          " DEVADO_TICK_MS=" + std::to_string(tick_ms) + " " + Quote(DEVADO_TOOL);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >stdout.txt 2>stderr.txt; echo $? >status.txt";
    EXPECT_EQ(std::system(command.c_str()), 0);
    out_ = folder_.Read("stdout.txt");
    err_ = folder_.Read("stderr.txt");
    return std::stoi(folder_.Read("status.txt"));
  }

  // The log files of a folder, deciphered.
  std::string Deciphered(const std::string& logs) {
    std::vector<std::string> args = {"log"};
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() / logs)) {
      args.push_back(entry.path().string());
    }
    Run(args);
    return out_;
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
        "  7  1  error reported by the server, or exchange not completed\n",
        "Damaged frames received: 1\n", "whole seconds"}) {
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
  EXPECT_EQ(err_, "devado: " + folder_.File("missing") + ": no such file or folder\n");
  EXPECT_EQ(out_, "");
  // Beside one that is there: its report, and the failure.
  EXPECT_EQ(Run({"stats", "--json", folder_.File("missing"), logs}), 1);
  EXPECT_NE(out_.find("\"transactions\":7,"), std::string::npos) << out_;
}

// Every way the library ends a session, each in a log folder of its own:
// the outcome the log shows is the code the host got.
struct Ending {
  const char* what;
  std::vector<std::string> sim_options;  // empty with `refused`: no server at all
  std::vector<std::string> send_options;
  int status;           // of devado send: 0 for an answer, else the final code, 10 aborted
  std::string outcome;  // as devado stats counts it
  int tick_ms = 50;
  bool refused = false;
};

TEST_F(StatsTool, CountsEveryEndingAsTheHostSawIt) {
  const std::string longest(1024, 'a');
  const Ending endings[] = {
      {"answer", {"--version", "020118"}, {}, 0, "1"},
      {"answer, oldest form", {}, {}, 0, "1"},
      {"NAK limit", {"--version", "020117", "--fault", "nak:trans:4"}, {}, 3, "3"},
      {"ENQ limit, transaction", {"--version", "020118", "--fault", "silent:trans"}, {}, 3, "3"},
      {"old server silent after the LOGON",
       {"--version", "020100", "--fault", "silent:logon"},
       {},
       3,
       "3"},
      {"transaction too long for the server", {"--version", "020118"}, {"--raw", longest}, 3, "3"},
      {"connection closed", {"--version", "020118", "--fault", "close:answer"}, {}, 4, "4"},
      {"connection reset", {"--version", "020117", "--fault", "reset:logon"}, {}, 4, "4"},
      {"logon refused", {"--version", "020117", "--fault", "error:logon"}, {}, 6, "6"},
      {"no READY", {"--version", "020118", "--fault", "no-ready"}, {}, 6, "6"},
      {"connection refused", {}, {}, 6, "6", 50, true},
      {"ERROR", {"--version", "020118", "--fault", "error:answer"}, {}, 7, "7"},
      {"answer timeout",
       {"--version", "020118", "--fault", "silent:answer"},
       {"--timeout", "1"},
       7,
       "7"},
      {"ENQ from the server",
       {"--version", "020118", "--fault", "enq-flood:answer:10", "--flood-ms", "5"},
       {},
       7,
       "7"},
      {"ENQ limit, EOT", {"--version", "020118", "--fault", "silent:eot"}, {}, 7, "7"},
      {"answer too long", {"--version", "020118", "--fault", "long-answer"}, {}, 7, "7"},
      {"damaged answer, oldest form",
       {"--version", "020100", "--fault", "damage:answer"},
       {},
       7,
       "7"},
      {"short answer, oldest form", {"--version", "020100", "--fault", "short-answer"}, {}, 7, "7"},
      {"aborted",
       {"--version", "020118", "--fault", "no-ready"},
       {"--timeout", "0.5"},
       10,
       "aborted",
       1000},
  };
  int n = 0;
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    const std::string folder = "case" + std::to_string(++n);
    std::optional<test_support::SimServer> sim(std::in_place, e.sim_options);
    const uint16_t port = sim->Port();
    ASSERT_NE(port, 0);
    if (e.refused) sim.reset();  // its port is free now: a connection to it is refused
    std::vector<std::string> send = {"send", "--port", std::to_string(port)};
    send.insert(send.end(), e.send_options.begin(), e.send_options.end());
    EXPECT_EQ(Run(send, folder, e.tick_ms), e.status) << out_ << err_;
    sim.reset();

    ASSERT_EQ(Run({"stats", "--json", folder_.File(folder + "/VekLogs")}), 0) << err_;
    if (out_.find("\"transactions\":1,\"by_outcome\":{\"" + e.outcome + "\":1}") ==
        std::string::npos) {
      ADD_FAILURE() << out_ << Deciphered(folder + "/VekLogs");
    }
  }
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

struct Record {
  int second;
  const char* name;
  std::string data;
};

// Writes the records as one log file of 2026-12-07, from 14:03:00 on.
void WriteLog(const std::filesystem::path& folder, const std::vector<Record>& records) {
  std::filesystem::create_directory(folder);
  std::ofstream file(folder / "20261207.log", std::ios::binary);
  for (const Record& r : records) {
    const auto bytes = MakeLogRecord({2026, 12, 7, 14, 3 + r.second / 60, r.second % 60}, r.name,
                                     r.data.data(), static_cast<uint16_t>(r.data.size()));
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
}

// Endings the simulator cannot make happen at will: the reconnections used
// up with no "Close" after the last (the host took its 6 and went, or the
// log's clock says the last countdown ran out), an open that failed at once
// (the host got no handle), a socket that failed under the exchange.
TEST_F(StatsTool, EndsSessionsByTheLogsClockAndTheirSocketErrors) {
  const std::string logon = "1LOGON$clerk                secret               020117";
  const std::string request = "a4000004711001200340001SAMPLE payment";
  const std::string answer = "A4000004711003400120001ANSWER OK:tnemyap";
  std::vector<Record> records = {{0, "DEVADO", "Start"}};
  const auto refused = [&](int second, const std::string& address) {
    for (int connection = 0; connection < 4; ++connection) {
      records.push_back(
          {second, "DEVADO", "Connecting to Server at " + address + " Winsock port: 7001"});
      records.push_back({second, "DEVADO", "Connected"});
      if (connection < 3) records.push_back({second, "DEVADO", "Close"});
    }
  };
  refused(0, "10.0.0.1");
  const std::vector<Record> later = {
      // No address: SendTrans gave 0.
      {20, "DEVADO", "Connecting to Server at  Winsock port: 7001"},
      {20, "DEVADO", "No address specified"},
      // The same server again, long after the first session's last
      // countdown: a session of its own.
      {30, "DEVADO", "Connecting to Server at 10.0.0.1 Winsock port: 7001"},
      {30, "DEVADO", "Connected"},
      {30, "VEKSRV", "READY$020118"},
      {30, "DEVADO", logon},
      {30, "VEKSRV", "1ACK"},
      {30, "DEVADO", "2" + request},
      {30, "VEKSRV", "2ACK"},
      {31, "VEKSRV", "7" + answer},
      {31, "DEVADO", "7ACK"},
      {31, "VEKSRV", "7EOT"},
      {31, "DEVADO", "Close"},
      // A connection reset under the exchange.
      {40, "DEVADO", "Connecting to Server at 10.0.0.2 Winsock port: 7001"},
      {40, "DEVADO", "Connected"},
      {40, "VEKSRV", "READY$020117"},
      {40, "DEVADO", logon},
      {40, "VEKSRV", "ACK"},
      {40, "DEVADO", request},
      {40, "VEKSRV", "ACK"},
      {41, "DEVADO", "Error 10054 (Connection reset by peer) recieving"},
  };
  records.insert(records.end(), later.begin(), later.end());
  // Refused again, and the host leaves as soon as it has its 6.
  refused(50, "10.0.0.3");
  records.push_back({51, "DEVADO", "Exit"});
  WriteLog(folder_.Path() / "VekLogs", records);

  ASSERT_EQ(Run({"stats", "--json", folder_.File("VekLogs")}), 0) << err_;
  for (const char* part :
       {"\"transactions\":4,\"by_outcome\":{\"1\":1,\"4\":1,\"6\":2}",
        "\"10.0.0.1:7001\":{\"1\":1,\"6\":1}", "\"10.0.0.2:7001\":{\"4\":1}",
        "\"10.0.0.3:7001\":{\"6\":1}", "\"reconnects\":6,\"unattributed\":0,",
        "\"No address specified\":1", "\"Error 10054 (Connection reset by peer) recieving\":1"}) {
    EXPECT_NE(out_.find(part), std::string::npos) << part << "\n" << out_;
  }
}

// The words the library writes with a failure: taken for the session they
// end, never for the next one, whether the record before them ended it
// already or they alone tell.
TEST_F(StatsTool, TakesTheWordsOfAFailureForTheSessionTheyEnd) {
  const std::string logon = "1LOGON$clerk                secret               020117";
  const std::string request = "2a4000004711001200340001SAMPLE payment";
  const std::string answer = "A4000004711003400120001ANSWER OK:tnemyap";
  std::vector<Record> records = {{0, "DEVADO", "Start"}};
  for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
    const std::vector<Record> start = {
        {0, "DEVADO", std::string("Connecting to Server at ") + address + " Winsock port: 7001"},
        {0, "DEVADO", "Connected"},
        {0, "VEKSRV", "READY$020118"},
        {0, "DEVADO", logon},
        {0, "VEKSRV", "1ACK"},
        {0, "DEVADO", request},
        {0, "VEKSRV", "2ACK"},
    };
    records.insert(records.end(), start.begin(), start.end());
  }
  const std::vector<Record> rest = {
      // The first loses its connection after its answer; the second goes on.
      {1, "VEKSRV", "7" + answer},
      {1, "DEVADO", "7ACK"},
      {2, "DEVADO", "Error 10054 (Connection reset by peer) recieving"},
      {2, "DEVADO", "Answer received, but the connection was lost before the end"},
      {2, "DEVADO", "Close"},
      {3, "VEKSRV", "5" + answer},
      {3, "DEVADO", "5ACK"},
      {3, "VEKSRV", "5EOT"},
      {3, "DEVADO", "Close"},
      // "ERROR" to the LOGON of the newest form: only the words tell.
      {10, "DEVADO", "Connecting to Server at 10.0.0.3 Winsock port: 7001"},
      {10, "DEVADO", "Connected"},
      {10, "VEKSRV", "READY$020118"},
      {10, "DEVADO", logon},
      {10, "VEKSRV", "1ERROR"},
      {10, "DEVADO", "Logon refused: the server answered the LOGON with \"ERROR\""},
      {10, "DEVADO", "Close"},
      {11, "DEVADO", "Exit"},
  };
  records.insert(records.end(), rest.begin(), rest.end());
  WriteLog(folder_.Path() / "VekLogs", records);

  ASSERT_EQ(Run({"stats", "--json", folder_.File("VekLogs")}), 0) << err_;
  for (const char* part :
       {"\"transactions\":3,\"by_outcome\":{\"1\":1,\"4\":1,\"6\":1}",
        "\"10.0.0.1:7001\":{\"4\":1}", "\"10.0.0.2:7001\":{\"1\":1}", "\"10.0.0.3:7001\":{\"6\":1}",
        "\"unattributed\":0,", "\"Logon refused\":1"}) {
    EXPECT_NE(out_.find(part), std::string::npos) << part << "\n" << out_;
  }
}

}  // namespace
}  // namespace devado
