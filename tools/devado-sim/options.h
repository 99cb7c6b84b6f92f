// The simulator's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connection.h"
#include "fault.h"
#include "tls_server.h"

namespace devado::sim {

enum class InputWatch { kAuto, kWatch, kIgnore };

struct SimOptions {
  uint16_t port = 0;  // 0: a free port, printed on standard output
  ConnectionSettings connection;
  std::vector<Fault> faults;              // for every connection
  std::optional<uint32_t> random_faults;  // seed of the per-connection draw
  std::vector<Fault> fault_pool;          // what the draw picks from
  uint32_t fault_percent = 50;            // connections that get a drawn fault
  uint32_t seed = 1;                      // seal numbers and sequence characters
  uint64_t max_connections = 0;           // 0: no limit
  uint32_t idle_exit_ms = 0;              // 0: never
  InputWatch input = InputWatch::kAuto;
  TlsServerSettings tls;  // no certificate: plain TCP
};

// Parses the command line. Nothing when the program is to end at once (help,
// or an error, already reported); exit_code then says how.
std::optional<SimOptions> ParseOptions(int argc, char** argv, int& exit_code);

}  // namespace devado::sim
