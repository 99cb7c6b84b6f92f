// What the Windows backend keeps of one thread beside the system's own
// message queue: its timers and its windows.
#pragma once

#include <cstdint>
#include <exception>
#include <unordered_set>
#include <vector>

#include "platform/common/timer_set.h"
#include "platform/timer.h"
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

// The thread-exit hook of the state's fiber-local slot.
void WINAPI ReleaseExitingThread(void* queue);

// A tick carries its timer's id in wparam (low half) and lparam (high half):
// ids are 64 bits, message parameters 32.
Msg TickMessage(TimerId id);
TimerId TickId(const Msg& msg);

// The due tick of the queue's timers, if any, and the milliseconds until the
// next deadline otherwise (INFINITE when none).
bool TakeTick(Queue* q, bool remove, Msg& out, DWORD* wait_ms);

// An exception thrown by a procedure that ran inside a system call (a
// message sent from another thread) is kept and thrown again once that call
// has returned to this layer's code: it cannot pass through the system.
void KeepException(std::exception_ptr e);
void RethrowKept();

}  // namespace devado::platform::detail
