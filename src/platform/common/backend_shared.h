// What every backend shares of the layer's bookkeeping: the process-wide
// state, each thread's queue and its use, the timers and the clock. Each
// backend defines State and Queue (with the members this code uses: the
// state's mu, queues and last_serial; the queue's serial, mu, timers, depth
// and release_pending) and gives the hooks at the end.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/timer.h"

namespace devado::platform::detail {

struct State;
struct Queue;

// Nanoseconds of the steady clock that the timers and waits follow.
int64_t NowNs();

State* GetState();    // makes the state when there is none
State* StateIfAny();  // null when there is none
// Held while the state is made or freed.
std::mutex& StateLock();

// Gives the queue the next free serial and enters it in the state's
// registry; whether a queue is (still) there.
void RegisterQueue(State* s, Queue* q);
bool IsRegistered(State* s, const Queue* q);

// Held by the owner while the layer uses its queue: a ReleaseThreadQueue
// from a window procedure or a timer callback meanwhile is carried out when
// the outermost use ends, not under the code that still needs the queue.
class QueueUse {
 public:
  QueueUse(State* s, Queue* q);
  ~QueueUse();
  QueueUse(const QueueUse&) = delete;
  QueueUse& operator=(const QueueUse&) = delete;

 private:
  State* s_;
  Queue* q_;
};

// Runs the callback of a tick of the calling thread's queue.
intptr_t DispatchTick(State* s, TimerId id);

// The hooks each backend gives.
// A new state, with the hook that frees a thread's queue when the thread
// ends without releasing it.
State* MakeState();
// Frees what the state holds, not the state itself; false, freeing nothing,
// while a thread still waits inside the layer.
bool ReleaseState(State* s);
// The calling thread's queue; made on demand when `create` is set.
Queue* CurrentQueue(bool create);
// Frees a queue; `own_thread`: the caller is the queue's thread.
void ReleaseQueue(State* s, Queue* q, bool own_thread);
// The queue's timers changed (called with the queue's lock held).
void TimersChangedLocked(Queue* q);

}  // namespace devado::platform::detail
