// devado-sim started as a separate process on a free loopback port for one
// test, and stopped with it: its standard input is a pipe of ours, so that
// even a test process that dies takes the simulator down with it.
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

 private:
  TempFolder folder_;
  platform::ChildProcess child_;
  uint16_t port_ = 0;
};

}  // namespace devado::test_support
