// A hidden window's procedure and its bookkeeping. The record hangs off the
// window (its user data); all of it is guarded by the state's lock.
#pragma once

#include <cstdint>

#include "platform/win/queue.h"

namespace devado::platform::detail {

struct WindowRecord {
  HWND hwnd = nullptr;
  Queue* owner = nullptr;
  WindowProc proc;
  uint32_t calls = 0;           // procedure calls under way (nested on the owner)
  bool ready = false;           // made: the system's creation messages are past
  bool destroyed = false;       // takes no more messages
  bool attached = false;        // the window's user data leads here
  HANDLE calls_done = nullptr;  // set for a thread waiting for the calls to end
};

// True when nothing refers to the record any more: it is to be freed.
inline bool Finished(const WindowRecord* w) {
  return w->destroyed && w->calls == 0 && !w->attached && w->calls_done == nullptr;
}

// The record of one of our windows, or null for any other window or none.
// Needs the state's lock.
WindowRecord* RecordOf(State* s, HWND hwnd);

// Runs the procedure when the calling thread owns the window and it is not
// destroyed; `delivered` tells whether it ran.
intptr_t CallRecord(State* s, HWND hwnd, const Msg& msg, bool* delivered);

// The window class of this copy of the code, registered on first use.
bool EnsureWindowClass(State* s);

}  // namespace devado::platform::detail
