#include "platform/win/state.h"

#include <vector>

#include "platform/win/queue.h"
#include "platform/win/window_record.h"

namespace devado::platform::detail {

State* MakeState() {
  auto* s = new State;
  // A fiber-local slot with a callback frees a thread's queue when the
  // thread ends without releasing it.
  s->fls_index = ::FlsAlloc(&ReleaseExitingThread);
  return s;
}

// Windows of other threads cannot be destroyed from here: they are handed to
// the system's default procedure and closed, so that no message reaches this
// code once it is gone. Nothing runs by itself at unload on Windows, where
// the loader lock forbids most of this: the library calls ReleasePlatform.
bool ReleaseState(State* s) {
  if (s->waiting.load(std::memory_order_acquire) > 0) return false;
  std::vector<Queue*> queues;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    for (const auto& entry : s->queues) queues.push_back(entry.second);
  }
  Queue* own = CurrentQueue(false);
  for (Queue* q : queues) ReleaseQueue(s, q, q == own);
  {
    std::lock_guard<std::mutex> lock(s->socket_mu);
    for (; s->socket_starts > 0; --s->socket_starts) ::WSACleanup();
  }
  if (s->fls_index != FLS_OUT_OF_INDEXES) ::FlsFree(s->fls_index);
  if (s->window_class != 0) ::UnregisterClassA(s->class_name.c_str(), s->instance);
  return true;
}

}  // namespace devado::platform::detail
