// Many sessions on the one message thread: the heap each open, connected
// session takes, and the CPU cost of one countdown tick per session, for 1,
// 100 and 10,000 sessions. Each session is connected to a loopback listener
// that stays silent, so every session waits for "READY" with its countdown
// running (one tick a second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "devado32.h"
#include "library/startup.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "session/session_list.h"
#include "simulator_process.h"

namespace devado {
namespace {

// The library started in this process, with its folders in a temporary
// folder and the countdown second at its real length.
struct Library {
  Library() {
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    platform::SetHomeFolder(folder);
    platform::SetHostExecutableFolder(folder);
    LibraryStartup();
  }
  ~Library() { LibraryShutdown(); }
};

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

constexpr int kTickWindows = 3;

void BM_OpenSessions(benchmark::State& state) {
  static Library library;
  const auto n = static_cast<size_t>(state.range(0));
  platform::RaiseOpenFileLimitTo(3 * n + 256);
  // Never sending "READY", the simulator holds every connection open, silent;
  // as a process of its own, both ends of 10,000 connections fit the limits.
  SimulatorProcess listener({"--fault", "no-ready"});
  uint8_t connection[56] = "127.0.0.1";
  const int32_t port = listener.Port();
  std::memcpy(connection + 52, &port, 4);
  uint8_t logon[44] = "user";
  const char message[] = "a10TERM0001001200340056EXTRA  DATA";

  for (auto _ : state) {
    const uint64_t heap_before = platform::HeapBytesInUse();
    std::vector<int32_t> handles;
    for (size_t i = 0; i < n; ++i) {
      handles.push_back(CSendTrans(connection, logon, message, sizeof message - 1, 0, 0));
    }
    // Let the connections complete, then measure the countdowns alone: on a
    // busy machine thousands of connections may still be completing, so the
    // quietest of a few one-second windows counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint64_t heap = platform::HeapBytesInUse() - heap_before;
    double cpu_per_second = -1;
    for (int window = 0; window < kTickWindows; ++window) {
      const double cpu_before = CpuSeconds();
      const auto wall_before = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      const double cpu = CpuSeconds() - cpu_before;
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
      if (cpu_per_second < 0 || cpu / seconds < cpu_per_second) cpu_per_second = cpu / seconds;
    }

    for (int32_t h : handles) CAbortSession(h);
    size_t open = 0;
    for (int32_t h : handles) open += h != 0 ? 1 : 0;
    state.counters["sessions_open"] = static_cast<double>(open);
    state.counters["heap_bytes_per_session"] = static_cast<double>(heap) / static_cast<double>(n);
    // One tick a second for every session.
    state.counters["cpu_ns_per_session_tick"] = cpu_per_second * 1e9 / static_cast<double>(n);
  }
}
BENCHMARK(BM_OpenSessions)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace devado
