// The platform layer's message loop: one timer tick dispatched with 1, 100
// and 10,000 live periodic timers on the thread, against the baseline of one
// posted message dispatched to a window; re-arming a countdown; a send across
// threads; a socket read notification; and the heap that one window, one
// connected socket and one timer hold.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/resources.h"
#include "platform/socket.h"
#include "platform/timer.h"
#include "platform/window.h"

namespace devado::platform {
namespace {

constexpr uint32_t kSocketMessage = 1025;

// Baseline: post a message to a window of this thread, take it, dispatch it.
void BM_PostAndDispatch(benchmark::State& state) {
  int64_t handled = 0;
  const Window w = CreateHiddenWindow([&](const Msg&) -> intptr_t { return ++handled; });
  Msg msg;
  for (auto _ : state) {
    PostWindowMessage(w, kWmUser, 0, 0);
    PeekNextMessage(msg, 0, 0, true);
    DeliverMessage(msg);
  }
  DestroyHiddenWindow(w);
  ReleaseThreadQueue();
  if (handled != state.iterations()) state.SkipWithError("lost messages");
}
BENCHMARK(BM_PostAndDispatch);

// One tick taken from the queue and dispatched to its callback, with
// `range(0)` periodic timers live on the thread. Their interval is 0, so
// every one of them is always due and each iteration is one tick.
void BM_TimerTick(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  int64_t ticks = 0;
  std::vector<TimerId> ids;
  for (int i = 0; i < n; ++i) ids.push_back(StartTimer(0, true, [&ticks] { ++ticks; }));
  Msg msg;
  for (auto _ : state) {
    PeekNextMessage(msg, 0, 0, true);
    DeliverMessage(msg);
  }
  for (TimerId id : ids) StopTimer(id);
  ReleaseThreadQueue();
  if (ticks != state.iterations()) state.SkipWithError("lost ticks");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimerTick)->Arg(1)->Arg(100)->Arg(10000);

// A countdown re-armed (stopped and started again), as every frame of a
// session does, with `range(0)` timers live on the thread.
void BM_TimerRearm(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::vector<TimerId> ids;
  for (int i = 0; i < n; ++i)
    ids.push_back(StartTimer(1000 + static_cast<uint32_t>(i), true, [] {}));
  size_t next = 0;
  for (auto _ : state) {
    StopTimer(ids[next]);
    ids[next] = StartTimer(1000, true, [] {});
    next = (next + 1) % ids.size();
  }
  for (TimerId id : ids) StopTimer(id);
  ReleaseThreadQueue();
}
BENCHMARK(BM_TimerRearm)->Arg(1)->Arg(100)->Arg(10000);

// A synchronous send to a window of another thread that runs its own loop:
// the host thread's way into the message thread.
void BM_SendAcrossThreads(benchmark::State& state) {
  std::atomic<Window> target{0};
  std::thread loop([&] {
    target = CreateHiddenWindow([](const Msg& msg) -> intptr_t { return msg.lparam + 1; });
    Msg msg;
    while (GetNextMessage(msg)) DeliverMessage(msg);
    ReleaseThreadQueue();
  });
  while (target.load() == 0) std::this_thread::yield();
  intptr_t sum = 0;
  for (auto _ : state) sum += SendWindowMessage(target, kWmUser, 0, 1);
  PostWindowMessage(target, kWmQuit, 0, 0);
  loop.join();
  ReleaseThreadQueue();
  if (sum != state.iterations() * 2) state.SkipWithError("wrong answers");
}
BENCHMARK(BM_SendAcrossThreads)->UseRealTime();

// One byte from a loopback peer, announced by a read notification and read
// by the window procedure.
void BM_SocketReadNotification(benchmark::State& state) {
  StartSockets(0x0101);
  const uint32_t loopback = InetAddr("127.0.0.1");
  const Socket listener = CreateSocket();
  Bind(listener, loopback, 0);
  Listen(listener, 1);
  int64_t reads = 0;
  Socket client = kInvalidSocket;
  const Window w = CreateHiddenWindow([&](const Msg& msg) -> intptr_t {
    char byte;
    if ((msg.lparam & 0xFFFF) == kFdRead && Recv(client, &byte, 1) == 1) ++reads;
    return 0;
  });
  client = CreateSocket();
  AsyncSelect(client, w, kSocketMessage, kFdRead);
  Connect(client, loopback, Htons(LocalPort(listener)));
  const Socket peer = Accept(listener);
  Msg msg;
  for (auto _ : state) {
    Send(peer, "x", 1);
    const int64_t before = reads;
    while (reads == before && GetNextMessage(msg)) DeliverMessage(msg);
  }
  DestroyHiddenWindow(w);
  CleanupSockets();
  ReleaseThreadQueue();
  if (reads != state.iterations()) state.SkipWithError("lost reads");
}
BENCHMARK(BM_SocketReadNotification);

// The heap held per window, per connected socket selected onto a window and
// per periodic timer, with 10,000 of each on one thread (the kernel's own
// socket memory is not in these figures).
void BM_MemoryPerSession(benchmark::State& state) {
  constexpr int kN = 10000;
  constexpr int kPerListener = 3000;  // below what a listener may queue
  RaiseOpenFileLimitTo(kN + 256);
  StartSockets(0x0101);
  const uint32_t loopback = InetAddr("127.0.0.1");
  std::vector<Socket> listeners;
  std::vector<uint16_t> ports;
  for (int i = 0; i * kPerListener < kN; ++i) {
    listeners.push_back(CreateSocket());
    Bind(listeners.back(), loopback, 0);
    Listen(listeners.back(), 4096);
    ports.push_back(Htons(LocalPort(listeners.back())));
  }
  int connects = 0;
  for (auto _ : state) {
    const uint64_t at_start = HeapBytesInUse();
    std::vector<Window> windows(kN);
    std::vector<Socket> sockets(kN);
    std::vector<TimerId> timers(kN);
    const uint64_t with_vectors = HeapBytesInUse();
    for (int i = 0; i < kN; ++i) {
      windows[i] = CreateHiddenWindow([&connects](const Msg& msg) -> intptr_t {
        if ((msg.lparam & 0xFFFF) == kFdConnect) ++connects;
        return 0;
      });
    }
    const uint64_t with_windows = HeapBytesInUse();
    for (int i = 0; i < kN; ++i) {
      sockets[i] = CreateSocket();
      AsyncSelect(sockets[i], windows[i], kSocketMessage,
                  kFdRead | kFdWrite | kFdConnect | kFdClose);
      Connect(sockets[i], loopback, ports[i % ports.size()]);
    }
    Msg msg;
    while (connects < kN && GetNextMessage(msg)) DeliverMessage(msg);
    const uint64_t with_sockets = HeapBytesInUse();
    for (int i = 0; i < kN; ++i) timers[i] = StartTimer(1000, true, [] {});
    const uint64_t with_timers = HeapBytesInUse();
    state.counters["window_bytes"] = static_cast<double>(with_windows - with_vectors) / kN;
    state.counters["socket_bytes"] = static_cast<double>(with_sockets - with_windows) / kN;
    state.counters["timer_bytes"] = static_cast<double>(with_timers - with_sockets) / kN;
    state.counters["session_bytes"] = static_cast<double>(with_timers - at_start) / kN;
    for (TimerId id : timers) StopTimer(id);
    for (Socket s : sockets) CloseSocket(s);
    for (Window w : windows) DestroyHiddenWindow(w);
  }
  CleanupSockets();
  ReleaseThreadQueue();
}
BENCHMARK(BM_MemoryPerSession)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace devado::platform
