// A hidden window as its owning thread's queue knows it.
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace devado::platform::detail {

struct Queue;
struct State;

struct WindowRecord {
  Window handle = 0;
  Queue* owner = nullptr;
  WindowProc proc;
  // Guarded by the state's lock: the procedure calls under way (nested on the
  // owning thread), whether the window was destroyed meanwhile, and which
  // thread waits for those calls to end before it frees the record.
  uint32_t calls = 0;
  bool destroyed = false;
  Queue* destroy_waiter = nullptr;
  WindowRecord* prev = nullptr;  // the owner's list of windows
  WindowRecord* next = nullptr;
};

// Runs the window procedure when the calling thread owns the window;
// `delivered` tells whether it ran.
intptr_t CallWindowProc(State* s, const Msg& msg, bool* delivered);

}  // namespace devado::platform::detail
