// The transaction-server simulator as a child process on a free loopback
// port, for the benchmarks that need a server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

namespace devado {

class SimulatorProcess {
 public:
  // Starts devado-sim with these options besides "--port 0 --quiet"; Port()
  // is 0 when it did not come up.
  explicit SimulatorProcess(std::vector<std::string> options) {
    options.insert(options.end(), {"--port", "0", "--quiet"});
    child_.Start(DEVADO_SIM_PATH, options);
    std::string line;
    if (child_.ReadLine(line, 10000)) {
      port_ = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    }
  }
  // Closing its standard input ends it.
  ~SimulatorProcess() {
    child_.CloseInput();
    if (!child_.Wait(5000)) child_.Kill();
  }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  uint16_t Port() const { return port_; }

 private:
  platform::ChildProcess child_;
  uint16_t port_ = 0;
};

}  // namespace devado
