// A host with the habits that strain a library's lifetime: it loads and
// frees DevAdo32.dll around every transaction, frees it while another thread
// is inside a call, and exits while a thread still calls it. One mode per
// run; the result is the exit status (0 when everything held) and a line per
// finding on standard output.
//   cycles N            N load, transaction, unload cycles; the process's
//                       memory, threads and handles every 100 cycles
//   bare-cycles N       the same without any call between load and unload
//   race-first          an unload racing the process's first call
//   race-call N         N unloads while another thread is inside ReceiveTrans
//   exit-race N         ExitProcess while a thread calls SendTrans, after N
//                       calls
//   no-log-folder       the library started without a log it can write:
//                       sends to a server refused (GetLastError gives why),
//                       the local answer given
#include <windows.h>
// windows.h must come first.
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"

namespace devado::win32 {
namespace {

constexpr DWORD kCallWaitMs = 60000;
constexpr int kFigureEvery = 100;
constexpr int kWarmUpCycles = 200;

// What the Wine process uses, read from Linux's own figures (Wine's
// GetProcessMemoryInfo and GetProcessHandleCount give 0).
struct Figures {
  long vm_size_kb = 0;
  long vm_rss_kb = 0;
  long threads = 0;
  // The value of a new handle: handles are given out lowest free first, so
  // this grows with every handle left open.
  long next_handle = 0;
};

long StatusField(const std::string& status, const char* name) {
  const size_t at = status.find(name);
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(name));
}

// The driver tells the Linux process's number: Wine's server opens the
// files, so /proc/self would be the server's.
std::string StatusFile() {
  const char* pid = std::getenv("DEVADO_UNIX_PID");
  return pid == nullptr ? std::string() : std::string("Z:\\proc\\") + pid + "\\status";
}

Figures Measure() {
  Figures f;
  char buffer[8192];
  DWORD got = 0;
  const HANDLE file = CreateFileA(StatusFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ReadFile(file, buffer, sizeof buffer - 1, &got, nullptr);
    CloseHandle(file);
  }
  const std::string status(buffer, got);
  f.vm_size_kb = StatusField(status, "VmSize:");
  f.vm_rss_kb = StatusField(status, "VmRSS:");
  f.threads = StatusField(status, "Threads:");
  const HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  f.next_handle = static_cast<long>(reinterpret_cast<uintptr_t>(probe));
  CloseHandle(probe);
  return f;
}

void Print(int cycle, const Figures& f) {
  std::printf("cycle %5d: VmSize %7ld kB, VmRSS %6ld kB, threads %3ld, next handle 0x%lx\n", cycle,
              f.vm_size_kb, f.vm_rss_kb, f.threads, f.next_handle);
  std::fflush(stdout);
}

int ThreadCount() {
  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  }
  CloseHandle(snap);
  return n;
}

// One transaction with the simulator V020118.
bool Transaction(const Dll& dll, NotifyWindow& window) {
  window.Forget();
  const std::string message = Message("a10", "cycle");
  const Blocks blocks(SimPort("V020118"));
  const int32_t handle =
      dll->SendTrans(blocks.connection, blocks.logon, message.data(),
                     static_cast<uint16_t>(message.size()), window.Handle(), kNotify);
  if (handle < 32) return false;
  if (window.WaitFinal(handle, kCallWaitMs) != DV_ANSWER_READY) return false;
  char answer[DV_MAX_MESSAGE];
  uint16_t len = sizeof answer;
  return dll->ReceiveTrans(handle, answer, &len) == DV_ANSWER_READY;
}

// Growth allowed between the end of the warm-up and the last cycle. The
// leak this guards against cost 3.1 MB of address space, 1 MB resident and
// 5 handles a cycle; 2 MB over the 800 cycles after the warm-up catches any
// leak above about 2.5 kB a cycle and leaves room for the heap's and Wine's
// own caches, and 8 handles for Wine's lazily made objects.
constexpr long kVmSizeSlackKb = 2048;
constexpr long kVmRssSlackKb = 2048;
constexpr long kHandleSlack = 8 * 4;  // handle values step by 4

int Cycles(int n, bool call) {
  NotifyWindow window;
  Figures warm;
  Figures last;
  for (int cycle = 1; cycle <= n; ++cycle) {
    Dll dll;
    if (!dll.Complete() || (call && !Transaction(dll, window))) {
      std::printf("cycle %d: the transaction failed\n", cycle);
      return 1;
    }
    if (!dll.Free()) {
      std::printf("cycle %d: FreeLibrary failed\n", cycle);
      return 1;
    }
    if (cycle % kFigureEvery == 0 || cycle == 1) {
      last = Measure();
      Print(cycle, last);
      if (cycle == kWarmUpCycles) warm = last;
    }
  }
  if (n <= kWarmUpCycles) return 0;
  const long vm = last.vm_size_kb - warm.vm_size_kb;
  const long rss = last.vm_rss_kb - warm.vm_rss_kb;
  const long handles = last.next_handle - warm.next_handle;
  std::printf("after the warm-up: VmSize %+ld kB, VmRSS %+ld kB, threads %+ld, handles %+ld\n", vm,
              rss, last.threads - warm.threads, handles / 4);
  const bool flat = vm <= kVmSizeSlackKb && rss <= kVmRssSlackKb && last.threads <= warm.threads &&
                    handles <= kHandleSlack;
  if (!flat) std::printf("FAILED: the figures grew\n");
  return flat ? 0 : 1;
}

// A thread that makes one call into the library and says when it is done.
struct Caller {
  HANDLE thread = nullptr;
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~Caller() {
    if (thread != nullptr) CloseHandle(thread);
    CloseHandle(done);
  }
};

// What a racing thread calls through and what its call returned.
struct RacingCall {
  const Exports* exports;
  HANDLE done;
  int32_t result = -1;
};

DWORD WINAPI MakeFirstCall(void* arg) {
  auto* call = static_cast<RacingCall*>(arg);
  const std::string message = LocalRequest();
  const Blocks blocks(0);
  call->result = call->exports->SendTrans(blocks.connection, blocks.logon, message.data(),
                                          static_cast<uint16_t>(message.size()), 0, 0);
  SetEvent(call->done);
  return 0;
}

// The first call starts the library's message thread: once that thread
// exists the call is surely inside the library, and the unload races the
// rest of it (the wait for the thread, the forwarding library, the send).
// One run per process: only a process's first load has a first call.
int RaceFirstCall() {
  const int before = ThreadCount();
  Dll dll;
  if (!dll.Complete()) return 1;
  const Exports exports = *dll.operator->();
  Caller caller;
  RacingCall call{&exports, caller.done};
  caller.thread = CreateThread(nullptr, 0, MakeFirstCall, &call, 0, nullptr);
  // The caller thread is one more; the library's thread the next.
  const ULONGLONG deadline = GetTickCount64() + kCallWaitMs;
  while (ThreadCount() < before + 2 && WaitForSingleObject(caller.done, 0) == WAIT_TIMEOUT &&
         GetTickCount64() < deadline) {
    SwitchToThread();
  }
  dll.Free();
  if (WaitForSingleObject(caller.done, kCallWaitMs) != WAIT_OBJECT_0) {
    std::printf("the first call did not return after the unload\n");
    return 1;
  }
  WaitForSingleObject(caller.thread, kCallWaitMs);
  // The library's own answer was given whatever the unload did.
  if (call.result < 32) {
    std::printf("the first call gave %d\n", call.result);
    return 1;
  }
  return 0;
}

// A window of the calling thread whose user message, a number in the range
// that ReceiveTrans dispatches, is dispatched by the library's ReceiveTrans:
// while its procedure runs, the call is in progress.
constexpr UINT kInsideCall = WM_USER + 100;
HANDLE g_inside = nullptr;
HANDLE g_freeing = nullptr;

LRESULT CALLBACK InsideProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kInsideCall) {
    SetEvent(g_inside);
    // Stays inside the call until the unload has begun.
    WaitForSingleObject(g_freeing, kCallWaitMs);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

DWORD WINAPI ReceiveWhileUnderWay(void* arg) {
  auto* call = static_cast<RacingCall*>(arg);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = InsideProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "DevadoInsideCall";
  RegisterClassA(&wc);
  const HWND window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      wc.hInstance, nullptr);
  // A session that stays under way: the simulator SLOW answers late.
  const Blocks blocks(SimPort("SLOW"));
  const std::string message = Message("a10", "freed during a call");
  const int32_t handle = call->exports->SendTrans(blocks.connection, blocks.logon, message.data(),
                                                  static_cast<uint16_t>(message.size()), 0, 0);
  PostMessageA(window, kInsideCall, 0, 0);
  char answer[DV_MAX_MESSAGE];
  uint16_t len = sizeof answer;
  call->result = handle < 32 ? -2 : call->exports->ReceiveTrans(handle, answer, &len);
  DestroyWindow(window);
  SetEvent(call->done);
  return 0;
}

int RaceCallInProgress(int runs) {
  g_inside = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  g_freeing = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int hangs = 0;
  int wrong = 0;
  for (int run = 0; run < runs; ++run) {
    ResetEvent(g_freeing);
    Dll dll;
    if (!dll.Complete()) return 1;
    const Exports exports = *dll.operator->();
    Caller caller;
    RacingCall call{&exports, caller.done};
    caller.thread = CreateThread(nullptr, 0, ReceiveWhileUnderWay, &call, 0, nullptr);
    const HANDLE entered[] = {g_inside, caller.done};
    WaitForMultipleObjects(2, entered, FALSE, kCallWaitMs);
    SetEvent(g_freeing);
    dll.Free();
    if (WaitForSingleObject(caller.done, kCallWaitMs) != WAIT_OBJECT_0) {
      std::printf("run %d: ReceiveTrans did not return after the unload\n", run);
      ++hangs;
      break;
    }
    WaitForSingleObject(caller.thread, kCallWaitMs);
    // Under way when the unload came: 0 or 2.
    if (call.result != DV_UNDER_WAY && call.result != DV_ACCEPTED) {
      std::printf("run %d: ReceiveTrans gave %d\n", run, call.result);
      ++wrong;
    }
  }
  std::printf("%d runs, %d hangs, %d wrong results\n", runs, hangs, wrong);
  return hangs == 0 && wrong == 0 ? 0 : 1;
}

struct Looper {
  const Exports* exports;
  LONG calls = 0;
};

// Sends for ever: to the simulator V020118 when there is one, every other
// request answered by the library itself.
DWORD WINAPI SendForEver(void* arg) {
  auto* looper = static_cast<Looper*>(arg);
  const std::string local = LocalRequest();
  const std::string remote = Message("a10", "exit racing");
  const Blocks blocks(SimPort("V020118"));
  for (int i = 0;; ++i) {
    const std::string& message = i % 2 == 0 && SimPort("V020118") != 0 ? remote : local;
    const int32_t handle =
        looper->exports->SendTrans(blocks.connection, blocks.logon, message.data(),
                                   static_cast<uint16_t>(message.size()), 0, 0);
    char answer[DV_MAX_MESSAGE];
    uint16_t len = sizeof answer;
    looper->exports->ReceiveTrans(handle, answer, &len);
    InterlockedIncrement(&looper->calls);
  }
}

// Ends the process with ExitProcess once the thread has made `calls` calls,
// so that it ends while the thread is in the library; the DLL is never freed.
int ExitRace(int calls) {
  auto* dll = new Dll;
  if (!dll->Complete()) return 2;
  static Looper looper{dll->operator->()};
  CreateThread(nullptr, 0, SendForEver, &looper, 0, nullptr);
  const ULONGLONG deadline = GetTickCount64() + kCallWaitMs;
  while (InterlockedCompareExchange(&looper.calls, 0, 0) < calls) {
    if (GetTickCount64() > deadline) return 3;
    SwitchToThread();
  }
  ExitProcess(0);
}

// The driver made the log folder impossible; what the operator is told is
// checked by the driver.
int WithoutLogFolder() {
  Dll dll;
  if (!dll.Complete()) return 2;
  const Blocks blocks(9);
  const std::string remote = Message("a10", "no log folder");
  const std::string local = LocalRequest();
  int failures = 0;
  for (int i = 0; i < 2; ++i) {
    if (dll->SendTrans(blocks.connection, blocks.logon, remote.data(),
                       static_cast<uint16_t>(remote.size()), 0, 0) != 0) {
      std::printf("a send to a server was not refused\n");
      ++failures;
    } else if (GetLastError() != static_cast<DWORD>(DV_REASON_LOG_FOLDER)) {
      std::printf("refused with the cause %lu\n", GetLastError());
      ++failures;
    }
    const int32_t handle = dll->SendTrans(blocks.connection, blocks.logon, local.data(),
                                          static_cast<uint16_t>(local.size()), 0, 0);
    char answer[DV_MAX_MESSAGE];
    uint16_t len = sizeof answer;
    if (handle < 32 || dll->ReceiveTrans(handle, answer, &len) != DV_ANSWER_READY ||
        std::string(answer, 3) != "A40") {
      std::printf("no local answer: handle %d\n", handle);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace devado::win32

int main(int argc, char** argv) {
  using namespace devado::win32;
  const std::string mode = argc > 1 ? argv[1] : "";
  const int n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (mode == "cycles") return Cycles(n, true);
  if (mode == "bare-cycles") return Cycles(n, false);
  if (mode == "race-first") return RaceFirstCall();
  if (mode == "race-call") return RaceCallInProgress(n);
  if (mode == "exit-race") return ExitRace(n);
  if (mode == "no-log-folder") return WithoutLogFolder();
  std::fprintf(stderr, "usage: lifetime_host MODE [N]\n");
  return 2;
}
