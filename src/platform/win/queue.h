// What the Windows backend keeps of one thread beside the system's own
// message queue: its timers and its windows.
#pragma once

#include <cstdint>
#include <exception>
#include <unordered_set>
#include <vector>

#include "platform/timer.h"
#include "platform/timer_set.h"
#include "platform/win/state.h"
#include "platform/window.h"

namespace devado::platform::detail {

struct WindowRecord;

struct Queue {
  uint32_t serial = 0;
  DWORD thread_id = 0;
  std::unordered_set<WindowRecord*> windows;  // guarded by the state's lock

  std::mutex mu;  // guards the timers
  TimerSet timers;

  // The owner's own: how deep it is inside the layer with this queue in use
  // (a release asked for meanwhile waits for the end).
  int depth = 0;
  bool release_pending = false;
  std::exception_ptr kept;  // see KeepException
};

int64_t NowNs();

// The calling thread's queue; made on demand when `create` is set.
Queue* CurrentQueue(bool create);

// Frees a queue with its timers; on its own thread its windows are
// destroyed, on another they are handed to the system's default procedure
// and closed once their thread looks at its queue again.
void ReleaseQueue(State* s, Queue* q, bool own_thread);

// The thread-exit hook of the state's fiber-local slot.
void WINAPI ReleaseExitingThread(void* queue);

// Held by the owner while the layer uses its queue: a ReleaseThreadQueue
// from a window procedure or a timer callback meanwhile is carried out when
// the outermost use ends.
class QueueUse {
 public:
  QueueUse(State* s, Queue* q) : s_(s), q_(q) { ++q_->depth; }
  ~QueueUse() {
    if (--q_->depth == 0 && q_->release_pending) ReleaseQueue(s_, q_, true);
  }
  QueueUse(const QueueUse&) = delete;
  QueueUse& operator=(const QueueUse&) = delete;

 private:
  State* s_;
  Queue* q_;
};

// A tick carries its timer's id in wparam (low half) and lparam (high half):
// ids are 64 bits, message parameters 32.
Msg TickMessage(TimerId id);
TimerId TickId(const Msg& msg);
intptr_t DispatchTick(State* s, const Msg& msg);

// The due tick of the queue's timers, if any, and the milliseconds until the
// next deadline otherwise (INFINITE when none).
bool TakeTick(Queue* q, bool remove, Msg& out, DWORD* wait_ms);

// An exception thrown by a procedure that ran inside a system call (a
// message sent from another thread) is kept and thrown again once that call
// has returned to this layer's code: it cannot pass through the system.
void KeepException(std::exception_ptr e);
void RethrowKept();

}  // namespace devado::platform::detail
