#include "platform/unix/state.h"

#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/release.h"
#include "platform/unix/queue.h"

namespace devado::platform::detail {
namespace {

std::atomic<uint64_t> g_epoch{0};

// Frees everything when the library is unloaded (or the process ends). Made
// with the first state, so its destructor runs after the shutdown handlers
// that the library registers once it has started using this layer (and it is
// bound to this library, which std::atexit is not under every sanitizer).
// If a thread still waits inside the layer, the state stays, but the key goes:
// its hook must not outlive the code.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() {
    if (ReleasePlatform()) return;
    std::lock_guard<std::mutex> guard(StateLock());
    State* s = StateIfAny();
    if (s != nullptr && s->has_key) {
      pthread_key_delete(s->thread_key);
      s->has_key = false;
    }
  }
};

void RegisterReleaseAtUnload() { static ReleaseAtUnload release; }

}  // namespace

State* MakeState() {
  auto* s = new State;
  // The key frees a thread's queue when the thread ends without releasing it.
  s->has_key = pthread_key_create(&s->thread_key, &ReleaseExitingThread) == 0;
  s->epoch = g_epoch.fetch_add(1, std::memory_order_acq_rel) + 1;
  RegisterReleaseAtUnload();
  return s;
}

bool ReleaseState(State* s) {
  std::vector<Queue*> queues;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    for (const auto& entry : s->queues) {
      if (entry.second->blocked.load(std::memory_order_acquire) > 0) return false;
    }
    // No sender waits any more: nobody is to be woken while queues go.
    for (const auto& entry : s->queues) {
      std::lock_guard<std::mutex> queue_lock(entry.second->mu);
      for (auto& m : entry.second->sent) m->waiter = nullptr;
      queues.push_back(entry.second);
    }
  }
  Queue* own = CurrentQueue(false);
  for (Queue* q : queues) ReleaseQueue(s, q, q == own);
  {
    std::lock_guard<std::mutex> lock(s->socket_mu);
    s->sockets.ForEach([](SocketRecord& r) { ::close(r.fd); });
    s->sockets.Clear();
    s->socket_starts = 0;
  }
  if (s->has_key) pthread_key_delete(s->thread_key);
  g_epoch.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

uint64_t CurrentEpoch() { return g_epoch.load(std::memory_order_acquire); }

}  // namespace devado::platform::detail
