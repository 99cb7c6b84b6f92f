// devado-sim: a transaction server that speaks the server's side of the
// exchange over the project's own frames, for tests, benchmarks and trials.
#include <cstdint>
#include <cstdio>
#include <string>

#include "options.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "server.h"

int main(int argc, char** argv) {
  using namespace devado;
  int exit_code = 0;
  const std::optional<sim::SimOptions> options = sim::ParseOptions(argc, argv, exit_code);
  if (!options) return exit_code;
  // A thousand clients need a thousand descriptors and more.
  platform::RaiseOpenFileLimitTo(UINT64_MAX);

  sim::Server server(*options);
  std::string error;
  if (!server.Open(error)) {
    std::fprintf(stderr, "devado-sim: %s\n", error.c_str());
    return 1;
  }
  const bool watch_input = options->input == sim::InputWatch::kWatch ||
                           (options->input == sim::InputWatch::kAuto && platform::InputIsPipe());
  if (!platform::StartStopWatch(
          watch_input, [&server](const std::string& reason) { server.RequestStop(reason); })) {
    std::fprintf(stderr, "devado-sim: cannot watch for stop requests\n");
    return 1;
  }
  // Tests and scripts read the port from this line.
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.Port()));
  std::fflush(stdout);
  const int code = server.Run();
  platform::EndStopWatch();
  return code;
}
