/*
 * Puts the layer's hidden windows on the system's message-only windows. Each one carries a
 * WindowRecord, guarded by the state's lock, that ties it to the queue of the thread that made it.
 * Every entry point first sorts the handle with Classify. On the owner's own thread the procedure
 * runs directly through CallRecord. Any other live target goes through the system's post and send
 * calls, and RethrowKept afterwards passes on an exception that a procedure threw meanwhile. A
 * destroy from another thread marks the record, asks the owner's thread to destroy the window, and
 * waits for any procedure call still running.
 */
#include "platform/window.h"

#include <optional>
#include <utility>

#include "platform/fault.h"
#include "platform/win/window_record.h"

namespace devado::platform {
namespace {

using detail::Queue;
using detail::State;
using detail::WindowRecord;

HWND Hwnd(Window window) { return reinterpret_cast<HWND>(window); }

enum class Target { kNone, kOwnHere, kOwnElsewhere, kForeign };

// What kind of window a handle names for the calling thread.
Target Classify(State* s, Window window) {
  const HWND hwnd = Hwnd(window);
  // Window 0 and dead handles are kNone.
  if (window == 0 || !::IsWindow(hwnd)) return Target::kNone;
  // Without state no window is ours, so every live window is foreign.
  if (s == nullptr) return Target::kForeign;
  std::lock_guard<std::mutex> lock(s->mu);
  const WindowRecord* w = detail::RecordOf(s, hwnd);
  if (w == nullptr) return Target::kForeign;
  // A record marked destroyed counts as gone while the system's window still exists, so posts and
  // sends to it fail at once.
  if (w->destroyed || w->owner == nullptr) return Target::kNone;
  return w->owner->thread_id == ::GetCurrentThreadId() ? Target::kOwnHere : Target::kOwnElsewhere;
}

// Marks a window of another thread destroyed, waits for a call of its
// procedure that is under way (serving meanwhile the messages sent to this
// thread), and asks its thread to destroy the system's window.
bool DestroyElsewhere(State* s, HWND hwnd) {
  // If the event cannot be made, the window is still marked and destroyed, but nothing is waited
  // for.
  HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  WindowRecord* w;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    w = detail::RecordOf(s, hwnd);
    if (w == nullptr || w->destroyed) {
      if (done != nullptr) ::CloseHandle(done);
      return false;
    }
    w->destroyed = true;
    // The event goes to the record only while a call is under way, and the record then owns it.
    // CallRecord's completion sets it when calls drops to 0.
    if (w->calls > 0 && done != nullptr) {
      w->calls_done = done;
      done = nullptr;
    }
  }
  if (done != nullptr) ::CloseHandle(done);
  // Not a wait: the thread may be busy, and destroys it when it looks at
  // its queue, before any message posted meanwhile.
  ::SendNotifyMessageA(hwnd, s->destroy_message, 0, 0);
  WindowRecord* dead = nullptr;
  {
    std::unique_lock<std::mutex> lock(s->mu);
    // With no event handed over, no call was running when the window was marked.
    if (w->calls_done == nullptr) return true;
    const HANDLE event = w->calls_done;
    detail::Waiting waiting(s);
    // The wait also wakes for messages sent to this thread, and the peek runs them. As a result, a
    // procedure on the owner's thread that sends to this thread does not deadlock. The count is
    // checked again under the lock.
    while (w->calls > 0) {
      lock.unlock();
      const DWORD r = ::MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_SENDMESSAGE, 0);
      if (r == WAIT_OBJECT_0 + 1) {
        MSG m;
        ::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      }
      lock.lock();
    }
    ::CloseHandle(event);
    w->calls_done = nullptr;
    // Clearing calls_done may leave the record finished if WM_NCDESTROY has already passed. In
    // that case this thread frees it, outside the lock.
    if (detail::Finished(w)) dead = w;
  }
  delete dead;
  detail::RethrowKept();
  return true;
}

}  // namespace

Window CreateHiddenWindow(WindowProc proc) {
  if (InjectFault(FaultSite::kWindowCreate)) return 0;
  Queue* q = detail::CurrentQueue(true);
  State* s = detail::GetState();
  if (!detail::EnsureWindowClass(s)) return 0;
  auto* w = new WindowRecord;
  w->owner = q;
  w->proc = std::move(proc);
  // The record goes in as the creation parameter, and window_class.cpp attaches it during
  // WM_NCCREATE.
  const HWND hwnd = ::CreateWindowExA(0, s->class_name.c_str(), "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, s->instance, w);
  if (hwnd == nullptr) {
    delete w;
    return 0;
  }
  std::lock_guard<std::mutex> lock(s->mu);
  // The record is ready only now, so the creation messages never reach the procedure.
  w->ready = true;
  q->windows.insert(w);
  return reinterpret_cast<Window>(hwnd);
}

bool DestroyHiddenWindow(Window window) {
  State* s = detail::StateIfAny();
  switch (Classify(s, window)) {
    case Target::kOwnHere: {
      {
        std::lock_guard<std::mutex> lock(s->mu);
        // The record is marked first, so messages the system sends during DestroyWindow no longer
        // reach the procedure.
        detail::RecordOf(s, Hwnd(window))->destroyed = true;
      }
      return ::DestroyWindow(Hwnd(window)) != FALSE;
    }
    case Target::kOwnElsewhere:
      return DestroyElsewhere(s, Hwnd(window));
    // Foreign windows are never destroyed here.
    default:
      return false;
  }
}

bool IsWindow(Window window) {
  const Target target = Classify(detail::StateIfAny(), window);
  // Foreign windows count as existing.
  return target != Target::kNone;
}

bool PostWindowMessage(Window window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (Classify(detail::StateIfAny(), window) == Target::kNone) return false;
  return ::PostMessageA(Hwnd(window), message, wparam, lparam) != FALSE;
}

// The system's queues take each post as it comes.
void BatchPostsToOtherThreads(bool) {}

intptr_t SendWindowMessage(Window window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  State* s = detail::StateIfAny();
  const Target target = Classify(s, window);
  if (target == Target::kNone) return 0;
  if (target == Target::kOwnHere) {
    // Straight to the procedure, so that what it throws reaches the caller.
    bool delivered;
    return detail::CallRecord(s, Hwnd(window), Msg{window, message, wparam, lparam}, &delivered);
  }
  intptr_t result;
  {
    // The Waiting scope is held only while the send blocks.
    std::optional<detail::Waiting> waiting;
    if (s != nullptr) waiting.emplace(s);
    result = ::SendMessageA(Hwnd(window), message, wparam, lparam);
  }
  detail::RethrowKept();
  return result;
}

bool SendWindowMessageTimeout(Window window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                              uint32_t timeout_ms, intptr_t* result) {
  State* s = detail::StateIfAny();
  const Target target = Classify(s, window);
  intptr_t value = 0;
  bool handled = false;
  // On the owner's thread no timeout applies, and handled is CallRecord's delivered flag.
  if (target == Target::kOwnHere) {
    value = detail::CallRecord(s, Hwnd(window), Msg{window, message, wparam, lparam}, &handled);
  } else if (target != Target::kNone) {
    DWORD_PTR answer = 0;
    {
      std::optional<detail::Waiting> waiting;
      if (s != nullptr) waiting.emplace(s);
      handled = ::SendMessageTimeoutA(Hwnd(window), message, wparam, lparam, SMTO_NORMAL,
                                      timeout_ms, &answer) != 0;
    }
    value = static_cast<intptr_t>(answer);
    detail::RethrowKept();
  }
  // When nothing was handled, *result gets 0.
  if (result != nullptr) *result = value;
  return handled;
}

intptr_t DeliverMessage(const Msg& msg) {
  State* s = detail::StateIfAny();
  // For thread messages, only a timer tick is acted on: it goes to its timer by id. Anything else,
  // or no state, gives 0.
  if (msg.window == 0) {
    return s != nullptr && msg.message == kWmTimer ? detail::DispatchTick(s, detail::TickId(msg))
                                                   : 0;
  }
  switch (Classify(s, msg.window)) {
    case Target::kOwnHere: {
      bool delivered;
      return detail::CallRecord(s, Hwnd(msg.window), msg, &delivered);
    }
    case Target::kForeign: {
      // A window of the host on this thread gets it the system's way.
      if (::GetWindowThreadProcessId(Hwnd(msg.window), nullptr) != ::GetCurrentThreadId()) return 0;
      MSG m{};
      m.hwnd = Hwnd(msg.window);
      m.message = msg.message;
      m.wParam = msg.wparam;
      m.lParam = msg.lparam;
      const LRESULT r = ::DispatchMessageA(&m);
      detail::RethrowKept();
      return r;
    }
    default:
      return 0;
  }
}

intptr_t DefaultWindowProc(const Msg& msg) {
  return ::DefWindowProcA(Hwnd(msg.window), msg.message, msg.wparam, msg.lparam);
}

}  // namespace devado::platform
