#include <algorithm>
#include <mutex>

#include "platform/win/queue.h"
#include "platform/window.h"

namespace devado::platform {
namespace {

using detail::Queue;
using detail::State;

bool InRange(uint32_t message, uint32_t first, uint32_t last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

Msg FromSystem(const MSG& m) {
  return Msg{reinterpret_cast<Window>(m.hwnd), m.message, static_cast<uintptr_t>(m.wParam),
             static_cast<intptr_t>(m.lParam)};
}

// Milliseconds until the queue's next timer is due; 0 when one is due now.
DWORD UntilNextTimer(Queue* q) {
  std::lock_guard<std::mutex> lock(q->mu);
  if (q->timers.Empty()) return INFINITE;
  const int64_t left = q->timers.NextDeadline() - detail::NowNs();
  if (left <= 0) return 0;
  const int64_t ms = (left + 999'999) / 1'000'000;
  return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// Waits for input, a message sent from another thread or up to wait_ms.
void WaitForQueue(State* s, DWORD wait_ms) {
  detail::Waiting waiting(s);
  ::MsgWaitForMultipleObjectsEx(0, nullptr, wait_ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

}  // namespace

// Posted messages come first, then the due timer ticks, as in the system's
// own loop.
bool GetNextMessage(Msg& out) {
  Queue* q = detail::CurrentQueue(true);
  State* s = detail::GetState();
  detail::QueueUse use(s, q);
  for (;;) {
    MSG m;
    const bool got = ::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) != FALSE;
    if (q->release_pending) {
      // A procedure released the queue: its loop has nothing more to wait for.
      out = Msg{0, kWmQuit, 0, 0};
      return false;
    }
    if (got) {
      out = FromSystem(m);
      return out.message != kWmQuit;
    }
    detail::RethrowKept();
    DWORD wait_ms;
    if (detail::TakeTick(q, true, out, &wait_ms)) return true;
    WaitForQueue(s, wait_ms);
  }
}

bool PeekNextMessage(Msg& out, uint32_t first, uint32_t last, bool remove) {
  MSG m;
  if (::PeekMessageA(&m, nullptr, first, last, remove ? PM_REMOVE : PM_NOREMOVE)) {
    out = FromSystem(m);
    return true;
  }
  detail::RethrowKept();
  Queue* q = detail::CurrentQueue(false);
  State* s = detail::StateIfAny();
  if (q == nullptr || s == nullptr || q->release_pending || !InRange(kWmTimer, first, last)) {
    return false;
  }
  DWORD wait_ms;
  return detail::TakeTick(q, remove, out, &wait_ms);
}

bool PeekWindowMessage(Msg& out, Window window, uint32_t first, uint32_t last, bool remove) {
  if (window == 0) return false;
  MSG m;
  if (::PeekMessageA(&m, reinterpret_cast<HWND>(window), first, last,
                     remove ? PM_REMOVE : PM_NOREMOVE)) {
    out = FromSystem(m);
    return true;
  }
  detail::RethrowKept();
  return false;
}

bool PostOwnThreadMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return ::PostThreadMessageA(::GetCurrentThreadId(), message, wparam, lparam) != FALSE;
}

// A quit posted as a thread message keeps its place among the messages
// posted before and after it.
void PostQuitMessage(uintptr_t exit_code) {
  ::PostThreadMessageA(::GetCurrentThreadId(), WM_QUIT, exit_code, 0);
}

int QueueWaitHandle() { return -1; }

bool WaitMessage(uint32_t timeout_ms) {
  Queue* q = detail::CurrentQueue(true);
  State* s = detail::GetState();
  detail::QueueUse use(s, q);
  const int64_t deadline = detail::NowNs() + static_cast<int64_t>(timeout_ms) * 1'000'000;
  for (bool last_look = false;; last_look = true) {
    MSG m;
    const bool waiting = ::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) != FALSE;
    if (q->release_pending) return false;
    if (waiting) return true;
    detail::RethrowKept();
    const DWORD timer_ms = UntilNextTimer(q);
    if (timer_ms == 0) return true;
    const int64_t left = deadline - detail::NowNs();
    if (last_look && left <= 0) return false;
    const DWORD left_ms = left <= 0 ? 0 : static_cast<DWORD>((left + 999'999) / 1'000'000);
    WaitForQueue(s, std::min(timer_ms, left_ms));
  }
}

}  // namespace devado::platform
