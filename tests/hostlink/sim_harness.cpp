#include "sim_harness.h"

#include <sstream>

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
  if (child_.Running() && !Stop(5000)) child_.Kill();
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
