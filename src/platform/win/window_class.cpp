#include <cstdio>

#include "platform/common/window_call.h"
#include "platform/win/window_record.h"

namespace devado::platform::detail {
namespace {

// Delivers to the window's procedure what is not the system's business.
LRESULT Handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  State* s = StateIfAny();
  if (s == nullptr) return ::DefWindowProcA(hwnd, message, wparam, lparam);
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    auto* w = static_cast<WindowRecord*>(create->lpCreateParams);
    std::lock_guard<std::mutex> lock(s->mu);
    w->hwnd = hwnd;
    w->attached = true;
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    return ::DefWindowProcA(hwnd, message, wparam, lparam);
  }
  if (message == WM_NCDESTROY) {
    WindowRecord* dead = nullptr;  // freed outside the lock: its procedure may hold anything
    {
      std::lock_guard<std::mutex> lock(s->mu);
      auto* w = reinterpret_cast<WindowRecord*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      if (w != nullptr) {
        w->destroyed = true;
        w->attached = false;
        if (w->owner != nullptr) w->owner->windows.erase(w);
        w->owner = nullptr;
        if (Finished(w)) dead = w;
      }
    }
    delete dead;
    return ::DefWindowProcA(hwnd, message, wparam, lparam);
  }
  if (message == s->destroy_message) {
    ::DestroyWindow(hwnd);
    return 1;
  }
  bool delivered = false;
  try {
    const intptr_t result =
        CallRecord(s, hwnd,
                   Msg{reinterpret_cast<Window>(hwnd), message, static_cast<uintptr_t>(wparam),
                       static_cast<intptr_t>(lparam)},
                   &delivered);
    if (delivered) return result;
  } catch (...) {
    KeepException(std::current_exception());
    return 0;
  }
  return ::DefWindowProcA(hwnd, message, wparam, lparam);
}

// The system calls it: an exception cannot pass through the system's code
// and would end the process. What the procedure throws is kept for the
// layer's caller; anything else (a lock that fails) is dropped here.
LRESULT CALLBACK HiddenWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, message, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

}  // namespace

WindowRecord* RecordOf(State* s, HWND hwnd) {
  if (hwnd == nullptr || s->window_class == 0) return nullptr;
  if (::GetClassWord(hwnd, GCW_ATOM) != s->window_class) return nullptr;
  return reinterpret_cast<WindowRecord*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

intptr_t CallRecord(State* s, HWND hwnd, const Msg& msg, bool* delivered) {
  *delivered = false;
  WindowRecord* w;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    w = RecordOf(s, hwnd);
    if (w == nullptr || w->destroyed || !w->ready || w->owner == nullptr ||
        w->owner->thread_id != ::GetCurrentThreadId()) {
      // Ours but not to be run here: handled, with nothing done.
      *delivered = w != nullptr && w->ready;
      return 0;
    }
    ++w->calls;
  }
  Queue* q = w->owner;
  QueueUse use(s, q);  // ends after the call, which still needs the record
  *delivered = true;
  return RunCountedCall(s->mu, w, msg, [](WindowRecord* r) {
    if (r->calls == 0 && r->calls_done != nullptr) ::SetEvent(r->calls_done);
    return Finished(r);
  });
}

bool EnsureWindowClass(State* s) {
  std::lock_guard<std::mutex> lock(s->mu);
  if (s->window_class != 0) return true;
  HMODULE module = nullptr;
  ::GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&HiddenWindowProc), &module);
  // A name of its own for each start: a class of an earlier copy of this
  // code may still exist if it could not be unregistered.
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  char name[64];
  std::snprintf(name, sizeof name, "DevadoHiddenWindow.%p.%llx", static_cast<void*>(module),
                static_cast<unsigned long long>(now.QuadPart));
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &HiddenWindowProc;
  wc.hInstance = module;
  wc.lpszClassName = name;
  const ATOM atom = ::RegisterClassExA(&wc);
  if (atom == 0) return false;
  s->instance = module;
  s->class_name = name;
  s->destroy_message = ::RegisterWindowMessageA("DevadoDestroyHiddenWindow");
  s->window_class = atom;
  return true;
}

}  // namespace devado::platform::detail
