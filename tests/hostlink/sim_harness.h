// devado-sim started as a separate process on a free loopback port for one
// test, and stopped with it: its standard input is a pipe of ours, so that
// even a test process that dies takes the simulator down with it. It reads
// client frames strictly, one read one frame; the test fails when it counted
// a read that was not one frame, unless the test says it sends such reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testing/temp_folder.h"

namespace devado::test_support {

class SimServer {
 public:
  // Starts the simulator with these options besides --port 0; Port() is 0
  // when it did not come up.
  explicit SimServer(const std::vector<std::string>& options = {});
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  uint16_t Port() const { return port_; }

  // Closes its standard input, which ends it, and waits; its exit code, or
  // nothing when it did not end in time.
  std::optional<int> Stop(uint32_t timeout_ms = 10000);
  // Sends SIGTERM and waits.
  std::optional<int> Terminate(uint32_t timeout_ms = 10000);
  // Waits for it to end by itself.
  std::optional<int> WaitExit(uint32_t timeout_ms = 10000);

  // What it has written to its standard error: one line per payload
  // received, and its notes.
  std::string Log() const;
  // The lines of the log that contain `text`.
  std::vector<std::string> LogLines(const std::string& text) const;
  // Waits until the log has `count` lines that contain `text`.
  bool WaitLogLines(const std::string& text, size_t count = 1, uint32_t timeout_ms = 10000) const;

  // The protocol errors of its exit summary; nothing while it runs, or when
  // it ended without one.
  std::optional<uint64_t> ProtocolErrors() const;
  // The test sends reads that are not one frame on purpose.
  void ExpectProtocolErrors() { errors_expected_ = true; }

 private:
  TempFolder folder_;
  platform::ChildProcess child_;
  uint16_t port_ = 0;
  bool errors_expected_ = false;
};

}  // namespace devado::test_support
