#include "platform/win/queue.h"

#include <functional>

#include "platform/win/window_record.h"

namespace devado::platform::detail {
namespace {

// The queue hangs off the thread's fiber-local slot: no thread_local, whose
// storage the runtime frees at each thread's end with code of this library,
// which may be unloaded by then.
Queue* FindQueue(State* s) {
  if (s->fls_index != FLS_OUT_OF_INDEXES) return static_cast<Queue*>(::FlsGetValue(s->fls_index));
  const DWORD self = ::GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(s->mu);
  for (const auto& entry : s->queues) {
    if (entry.second->thread_id == self) return entry.second;
  }
  return nullptr;
}

}  // namespace

Queue* CurrentQueue(bool create) {
  State* s = create ? GetState() : StateIfAny();
  if (s == nullptr) return nullptr;
  if (Queue* found = FindQueue(s)) return found;
  if (!create) return nullptr;
  auto* q = new Queue;
  q->thread_id = ::GetCurrentThreadId();
  RegisterQueue(s, q);
  if (s->fls_index != FLS_OUT_OF_INDEXES) ::FlsSetValue(s->fls_index, q);
  return q;
}

// With the queue go its timers; on its own thread its windows are
// destroyed, on another they are handed to the system's default procedure
// and closed once their thread looks at its queue again.
void ReleaseQueue(State* s, Queue* q, bool own_thread) {
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    for (WindowRecord* w : q->windows) {
      w->destroyed = true;
      w->owner = nullptr;
      windows.push_back(w->hwnd);
    }
    q->windows.clear();
    s->queues.erase(q->serial);
  }
  if (own_thread) {
    // The records go with their windows (WM_NCDESTROY).
    for (HWND hwnd : windows) ::DestroyWindow(hwnd);
    if (s->fls_index != FLS_OUT_OF_INDEXES) ::FlsSetValue(s->fls_index, nullptr);
  } else {
    for (HWND hwnd : windows) {
      WindowRecord* dead = nullptr;
      {
        std::lock_guard<std::mutex> lock(s->mu);
        WindowRecord* w = RecordOf(s, hwnd);
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&::DefWindowProcA));
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        ::PostMessageA(hwnd, WM_CLOSE, 0, 0);
        if (w != nullptr) {
          w->attached = false;
          if (Finished(w)) dead = w;
        }
      }
      delete dead;
    }
  }
  std::vector<std::function<void()>> timers;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    timers = q->timers.Clear();
  }
  delete q;
}

void WINAPI ReleaseExitingThread(void* queue) {
  State* s = StateIfAny();
  if (s == nullptr || queue == nullptr) return;
  auto* q = static_cast<Queue*>(queue);
  if (IsRegistered(s, q)) ReleaseQueue(s, q, q->thread_id == ::GetCurrentThreadId());
}

Msg TickMessage(TimerId id) {
  return Msg{0, kWmTimer, static_cast<uintptr_t>(static_cast<uint32_t>(id)),
             static_cast<intptr_t>(static_cast<uint32_t>(id >> 32))};
}

TimerId TickId(const Msg& msg) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(msg.lparam)) << 32) |
         static_cast<uint32_t>(msg.wparam);
}

void KeepException(std::exception_ptr e) {
  Queue* q = CurrentQueue(false);
  if (q != nullptr && !q->kept) q->kept = std::move(e);
}

void RethrowKept() {
  Queue* q = CurrentQueue(false);
  if (q == nullptr || !q->kept) return;
  std::exception_ptr e = std::move(q->kept);
  q->kept = nullptr;
  std::rethrow_exception(e);
}

}  // namespace devado::platform::detail
