// A till's habits that load the library themselves, linked with the 1 MB
// stack that MSVC gives a program. One mode per run, each a process of its
// own; the exit status is 0 when everything held, with a line per finding.
//   nested N   N sessions accepted and left waiting for their answers, their
//              notifications queued, then one ReceiveTrans, while the window
//              procedure collects each notification with ReceiveTrans: a
//              ReceiveTrans that pumped inside the pump of another would nest
//              one dispatch per notification and run off the stack. Prints
//              how deep the procedure nested and the stack it used.
//   settings LOG_DIR HOME
//              the library's settings set with SetEnvironmentVariableA
//              before LoadLibrary, where the C runtime's copy of the
//              environment does not see them: the log folder, the home
//              folder (its Devado.ini selects 10 cipher passes), the tick
//              and the answer time-out
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host.h"

namespace devado::win32 {
namespace {

constexpr DWORD kWaitMs = 120000;

struct Nesting {
  const Exports* dll = nullptr;
  int depth = 0;
  int deepest = 0;
  uintptr_t top = 0;                // the stack pointer where the outer call began
  uintptr_t lowest = 0;             // the lowest the window procedure reached
  std::map<int32_t, int> accepted;  // notifications of state 2 per handle
  int others = 0;                   // notifications of any other state
  int unexpected_results = 0;       // inner ReceiveTrans that gave neither 0 nor 2
};

Nesting g_nesting;

uintptr_t StackHere() {
  volatile char here = 0;
  return reinterpret_cast<uintptr_t>(&here);
}

LRESULT CALLBACK CollectingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kNotify) return DefWindowProcA(window, message, wparam, lparam);
  Nesting& n = g_nesting;
  ++n.depth;
  if (n.depth > n.deepest) n.deepest = n.depth;
  const uintptr_t sp = StackHere();
  if (n.lowest == 0 || sp < n.lowest) n.lowest = sp;
  const auto handle = static_cast<int32_t>(lparam);
  if (wparam == DV_ACCEPTED) {
    ++n.accepted[handle];
  } else {
    ++n.others;
  }
  // As the till does: ask for the outcome on every notification.
  char answer[DV_MAX_MESSAGE];
  uint16_t len = sizeof answer;
  const int32_t result = n.dll->ReceiveTrans(handle, answer, &len);
  if (result != DV_UNDER_WAY && result != DV_ACCEPTED) ++n.unexpected_results;
  --n.depth;
  return 0;
}

HWND MakeWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = CollectingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "DevadoCollectingTill";
  RegisterClassA(&wc);
  return CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         wc.hInstance, nullptr);
}

int Nested(int count) {
  Dll dll;
  if (!dll.Complete()) return 2;
  g_nesting.dll = dll.operator->();
  const HWND window = MakeWindow();
  const Blocks blocks(SimPort("SLOW"));
  const std::string message = Message("a10", "nested pump");
  std::vector<int32_t> handles;
  for (int i = 0; i < count; ++i) {
    const int32_t handle = dll->SendTrans(blocks.connection, blocks.logon, message.data(),
                                          static_cast<uint16_t>(message.size()),
                                          reinterpret_cast<DvWindow>(window), kNotify);
    if (handle < 32) {
      std::printf("send %d refused\n", i);
      return 3;
    }
    handles.push_back(handle);
  }
  // Every session accepted, its answer awaited: CReceiveTrans looks without
  // taking a message, so the notifications pile up in the queue.
  const ULONGLONG deadline = GetTickCount64() + kWaitMs;
  for (size_t waiting = handles.size(); waiting > 0;) {
    if (GetTickCount64() > deadline) {
      std::printf("%u sessions not accepted in time\n", static_cast<unsigned>(waiting));
      return 4;
    }
    Sleep(20);
    waiting = 0;
    for (int32_t h : handles) {
      char answer[DV_MAX_MESSAGE];
      uint16_t len = sizeof answer;
      if (dll->CReceiveTrans(h, answer, &len) != DV_ACCEPTED) ++waiting;
    }
  }
  g_nesting.top = StackHere();
  char answer[DV_MAX_MESSAGE];
  uint16_t len = sizeof answer;
  const int32_t first = dll->ReceiveTrans(handles.front(), answer, &len);
  // Notifications posted after the pump ended come with the next look.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  const Nesting& n = g_nesting;
  const uintptr_t used = n.top > n.lowest ? n.top - n.lowest : 0;
  std::printf("%d notifications queued: window procedure nested %d deep, %lu bytes of stack", count,
              n.deepest, static_cast<unsigned long>(used));
  if (n.deepest > 1) std::printf(" (%lu a level)", static_cast<unsigned long>(used / n.deepest));
  std::printf("\n");
  int failures = 0;
  if (first != DV_ACCEPTED) {
    std::printf("FAILED: the outer ReceiveTrans gave %d\n", first);
    ++failures;
  }
  for (int32_t h : handles) {
    const auto it = n.accepted.find(h);
    const int got = it == n.accepted.end() ? 0 : it->second;
    if (got != 1) {
      std::printf("FAILED: handle %d: %d notifications of state 2\n", h, got);
      ++failures;
    }
  }
  if (n.others != 0 || n.unexpected_results != 0) {
    std::printf("FAILED: %d other notifications, %d unexpected results\n", n.others,
                n.unexpected_results);
    ++failures;
  }
  if (n.deepest != 1) {
    std::printf("FAILED: a ReceiveTrans pumped inside another\n");
    ++failures;
  }
  for (int32_t h : handles) dll->AbortSession(h);
  DestroyWindow(window);
  return failures == 0 ? 0 : 1;
}

// The tick and the time-out together: 40 countdown seconds of 50 ms end the
// wait for the answer after 2 s, long before the simulator DELAYED answers
// (15 s); read from the C runtime's copy, the settings would be missing and
// the answer would come.
constexpr char kTickMs[] = "50";
constexpr char kAnswerTimeout[] = "40";

int Settings(const char* log_dir, const char* home) {
  const char* names[] = {"DEVADO_LOG_DIR", "DEVADO_HOME", "DEVADO_TICK_MS",
                         "DEVADO_ANSWER_TIMEOUT"};
  const char* values[] = {log_dir, home, kTickMs, kAnswerTimeout};
  for (int i = 0; i < 4; ++i) {
    if (!SetEnvironmentVariableA(names[i], values[i])) return 2;
    // Else the run would show nothing: the library must read past the copy.
    if (std::getenv(names[i]) != nullptr) {
      std::printf("FAILED: the C runtime sees %s\n", names[i]);
      return 1;
    }
  }
  Dll dll;
  if (!dll.Complete()) return 2;
  NotifyWindow window;
  const Blocks blocks(SimPort("DELAYED"));
  const std::string message = Message("a10", "settings");
  const int32_t handle =
      dll->SendTrans(blocks.connection, blocks.logon, message.data(),
                     static_cast<uint16_t>(message.size()), window.Handle(), kNotify);
  if (handle < 32) {
    std::printf("FAILED: SendTrans gave %d\n", handle);
    return 1;
  }
  const int32_t final_state = window.WaitFinal(handle, kWaitMs);
  char answer[DV_MAX_MESSAGE];
  uint16_t len = sizeof answer;
  dll->ReceiveTrans(handle, answer, &len);
  const std::vector<int32_t> states = window.States(handle);
  std::printf("notifications:");
  for (int32_t state : states) std::printf(" %d", state);
  std::printf("\n");
  // Accepted (10 passes from the home's Devado.ini), then given up on.
  if (states != std::vector<int32_t>{DV_ACCEPTED, DV_SERVER_ERROR} ||
      final_state != DV_SERVER_ERROR) {
    std::printf("FAILED: the settings were not all honoured\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace devado::win32

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (mode == "nested" && n > 0) return devado::win32::Nested(n);
  if (mode == "settings" && argc == 4) return devado::win32::Settings(argv[2], argv[3]);
  std::fprintf(stderr, "usage: habits_host nested N | settings LOG_DIR HOME\n");
  return 2;
}
