/*
 * Runs devado-sim as a child process for one test and reads its log file for checks. The
 * constructor adds "--port 0" and "--watch-stdin", then takes the port from the first line the
 * simulator prints. Port() is 0 when that fails, and the other checks then mean little. The
 * destructor stops the simulator, or kills it. Unless errors were expected, it then fails the test
 * when the exit summary counts protocol errors. LogLines, WaitLogLines and ProtocolErrors all
 * re-read the log, so they see only what has been written so far.
 */
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace devado::test_support {
namespace {

// Start-up of an instrumented build under load can take a while.
constexpr uint32_t kStartTimeoutMs = 20000;

}  // namespace

SimServer::SimServer(const std::vector<std::string>& options) {
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--port", "0", "--watch-stdin"});
  if (!child_.Start(DEVADO_SIM_PATH, args, folder_.File("sim.log"))) return;
  std::string line;
  const std::string prefix = "listening on 127.0.0.1:";
  if (child_.ReadLine(line, kStartTimeoutMs) && line.rfind(prefix, 0) == 0) {
    port_ = static_cast<uint16_t>(std::stoul(line.substr(prefix.size())));
  }
}

SimServer::~SimServer() {
  // A five-second Stop comes first; Kill is used only when the simulator is still running after
  // it.
  if (child_.Running() && !Stop(5000)) child_.Kill();
  if (port_ == 0 || errors_expected_) return;
  const std::vector<std::string> errors = LogLines("protocol error");
  std::string text;
  for (const std::string& line : errors) text += line + "\n";
  EXPECT_EQ(ProtocolErrors(), 0u) << "devado-sim read what was not one client frame:\n" << text;
}

std::optional<int> SimServer::Stop(uint32_t timeout_ms) {
  child_.CloseInput();
  return child_.Wait(timeout_ms);
}

std::optional<int> SimServer::Terminate(uint32_t timeout_ms) {
  child_.Terminate();
  return child_.Wait(timeout_ms);
}

std::optional<int> SimServer::WaitExit(uint32_t timeout_ms) { return child_.Wait(timeout_ms); }

std::string SimServer::Log() const { return folder_.Read("sim.log"); }

bool SimServer::WaitLogLines(const std::string& text, size_t count, uint32_t timeout_ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Polls every 5 ms and gives up at the deadline.
  while (LogLines(text).size() < count) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // The log is a file the simulator appends to: looked at again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::optional<uint64_t> SimServer::ProtocolErrors() const {
  const std::vector<std::string> summary = LogLines(" protocol errors; ending (");
  if (summary.empty()) return std::nullopt;
  const std::string& line = summary.back();
  // The count sits between the last ", " before " protocol errors" and that text. "..., 3 protocol
  // errors; ending (idle)" gives start + 2 to end, which is "3". The last summary line counts.
  const size_t end = line.find(" protocol errors");
  size_t start = line.rfind(", ", end);
  if (start == std::string::npos) return std::nullopt;
  return std::stoull(line.substr(start + 2, end - start - 2));
}

std::vector<std::string> SimServer::LogLines(const std::string& text) const {
  std::vector<std::string> lines;
  std::istringstream in(Log());
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace devado::test_support
