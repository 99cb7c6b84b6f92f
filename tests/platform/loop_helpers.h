// Message-loop helpers for the platform tests: pumping the calling thread's
// queue until something has happened, and a thread that runs a loop of its
// own and makes windows and runs code on it when asked.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/binary_semaphore.h"
#include "platform/window.h"

namespace devado::platform::test_support {

// Runs the calling thread's loop until `done()` holds. The time-out is only a
// safety net against a hang; no test relies on it passing.
template <typename Done>
bool PumpUntil(Done done, uint32_t timeout_ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    WaitMessage(static_cast<uint32_t>(left.count() < 50 ? left.count() : 50));
    Msg msg;
    while (!done() && PeekNextMessage(msg, 0, 0, true)) DeliverMessage(msg);
  }
  return true;
}

// Handles every message that waits now, without waiting for more.
inline int Drain() {
  int n = 0;
  Msg msg;
  while (PeekNextMessage(msg, 0, 0, true)) {
    DeliverMessage(msg);
    ++n;
  }
  return n;
}

class LoopThread {
 public:
  LoopThread() {
    BinarySemaphore ready;
    thread_ = std::thread([this, &ready] {
      control_ = CreateHiddenWindow([](const Msg& msg) -> intptr_t {
        if (msg.message == kMake) {
          return static_cast<intptr_t>(
              CreateHiddenWindow(*reinterpret_cast<const WindowProc*>(msg.lparam)));
        }
        if (msg.message == kRun) {
          (*reinterpret_cast<const std::function<void()>*>(msg.lparam))();
          return 1;
        }
        if (msg.message == kFlush) reinterpret_cast<BinarySemaphore*>(msg.lparam)->release();
        return DefaultWindowProc(msg);
      });
      ready.release();
      Msg msg;
      while (GetNextMessage(msg)) DeliverMessage(msg);
      ReleaseThreadQueue();
    });
    ready.acquire();
  }
  ~LoopThread() {
    PostWindowMessage(control_, kWmQuit, 0, 0);
    thread_.join();
  }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // A window owned by the loop thread.
  Window MakeWindow(const WindowProc& proc) {
    return static_cast<Window>(
        SendWindowMessage(control_, kMake, 0, reinterpret_cast<intptr_t>(&proc)));
  }
  // Runs `f` on the loop thread and waits for it.
  void Run(const std::function<void()>& f) {
    SendWindowMessage(control_, kRun, 0, reinterpret_cast<intptr_t>(&f));
  }
  // Waits until the loop has handled every message posted to it before.
  // (Run is no such barrier: sent messages go before posted ones.)
  void Flush() {
    BinarySemaphore done(0);
    PostWindowMessage(control_, kFlush, 0, reinterpret_cast<intptr_t>(&done));
    done.acquire();
  }
  std::thread::id Id() const { return thread_.get_id(); }
  Window Control() const { return control_; }

 private:
  static constexpr uint32_t kMake = kWmUser + 100;
  static constexpr uint32_t kRun = kWmUser + 101;
  static constexpr uint32_t kFlush = kWmUser + 102;
  std::thread thread_;
  Window control_ = 0;
};

}  // namespace devado::platform::test_support
