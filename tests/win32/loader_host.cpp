// A program that imports the library, so that the loader starts it before
// the program's own TLS callback and before any host DLL it loads, and that
// calls it from where the loader holds its lock. One mode per run:
//   early            the first calls of the process, made where
//                    DEVADO_TEST_EARLY_PLACE says: tls-process (this
//                    program's TLS callback, before main), tls-thread (its
//                    callback on a new thread), attach-process or
//                    attach-thread (win32_attach.dll's DllMain); then a
//                    transaction from main, which must work
//   exit             sessions under way and two threads inside the library
//                    when main returns: win32_attach.dll's detach calls the
//                    library at the process's exit and prints what it got
//   startup-timeout  the first call while another thread holds the loader
//                    lock in win32_blocker.dll's DllMain: refused once the
//                    wait for the library's thread ran out, then a
//                    transaction once that lock is let go
// The exit status is 0 when everything held.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "devado32.h"
#include "early_calls.h"
#include "host.h"

namespace devado::win32 {
namespace {

constexpr DWORD kWaitMs = 60000;
constexpr DWORD kRefusedStartupIncomplete = 1460;  // ERROR_TIMEOUT

EarlyReport tls_report;
volatile LONG tls_thread_armed = 0;

void NTAPI EarlyTlsCallback(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_PROCESS_ATTACH && EarlyPlaceIs("tls-process")) MakeEarlyCalls(&tls_report);
  if (reason == DLL_THREAD_ATTACH && EarlyPlaceIs("tls-thread") &&
      InterlockedExchange(&tls_thread_armed, 0) == 1) {
    MakeEarlyCalls(&tls_report);
  }
}

DWORD WINAPI Nothing(void*) { return 0; }

bool RunThread(LPTHREAD_START_ROUTINE body, void* arg) {
  const HANDLE thread = CreateThread(nullptr, 0, body, arg, 0, nullptr);
  if (thread == nullptr) return false;
  const bool ended = WaitForSingleObject(thread, kWaitMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

template <class Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A transaction from main with the simulator V020118: the library works
// after what came before.
int32_t Transaction() {
  NotifyWindow window;
  const Blocks blocks(SimPort("V020118"));
  const std::string message = Message("a10", "after the early calls");
  const int32_t handle = SendTrans(blocks.connection, blocks.logon, message.data(),
                                   static_cast<uint16_t>(message.size()), window.Handle(), kNotify);
  if (handle < 32) return handle;
  window.WaitFinal(handle, kWaitMs);
  char answer[DV_MAX_MESSAGE];
  uint16_t len = sizeof answer;
  return ReceiveTrans(handle, answer, &len);
}

int Early() {
  const EarlyReport* report = &tls_report;
  if (EarlyPlaceIs("tls-thread")) {
    InterlockedExchange(&tls_thread_armed, 1);
    if (!RunThread(Nothing, nullptr)) return 2;
  } else if (EarlyPlaceIs("attach-process") || EarlyPlaceIs("attach-thread")) {
    const HMODULE attach = LoadLibraryA("win32_attach.dll");
    if (attach == nullptr) return 2;
    report = Export<const EarlyReport* (*)()>(attach, "AttachReport")();
    if (EarlyPlaceIs("attach-thread")) {
      Export<void (*)()>(attach, "AttachArm")();
      if (!RunThread(Nothing, nullptr)) return 2;
    }
  }
  if (InterlockedCompareExchange(const_cast<LONG*>(&report->done), 0, 0) == 0) {
    std::printf("FAILED: no early calls were made\n");
    return 1;
  }
  std::printf("early calls answered in %.2f ms: %s\n", report->elapsed_ms, report->text);
  const int32_t after = Transaction();
  std::printf("then a transaction from main: %d\n", after);
  return report->failures == 0 && after == DV_ANSWER_READY ? 0 : 1;
}

struct Busy {
  LONG calls;
};

// Writes records for ever.
DWORD WINAPI LogForEver(void* arg) {
  auto* busy = static_cast<Busy*>(arg);
  const char record[] = "a record while the process exits";
  for (;;) {
    WriteToLog("BUSY  ", record, sizeof record - 1);
    InterlockedIncrement(&busy->calls);
  }
}

// Has requests answered by the library itself for ever.
DWORD WINAPI AskForEver(void* arg) {
  auto* busy = static_cast<Busy*>(arg);
  const std::string request = LocalRequest();
  const Blocks blocks(1);
  for (;;) {
    const int32_t handle = SendTrans(blocks.connection, blocks.logon, request.data(),
                                     static_cast<uint16_t>(request.size()), 0, 0);
    char answer[DV_MAX_MESSAGE];
    uint16_t len = sizeof answer;
    ReceiveTrans(handle, answer, &len);
    InterlockedIncrement(&busy->calls);
  }
}

int ExitWithCallsFromDetach() {
  const HMODULE attach = LoadLibraryA("win32_attach.dll");
  if (attach == nullptr || !EarlyPlaceIs("exit")) return 2;
  const Blocks blocks(SimPort("SLOW"));
  const std::string message = Message("a10", "under way at the exit");
  int32_t handles[2];
  for (int32_t& h : handles) {
    h = SendTrans(blocks.connection, blocks.logon, message.data(),
                  static_cast<uint16_t>(message.size()), 0, 0);
    if (h < 32) return 3;
  }
  const ULONGLONG deadline = GetTickCount64() + kWaitMs;
  for (int32_t h : handles) {
    char answer[DV_MAX_MESSAGE];
    uint16_t len = sizeof answer;
    while (CReceiveTrans(h, answer, &len) != DV_ACCEPTED) {
      if (GetTickCount64() > deadline) return 4;
      Sleep(10);
    }
  }
  Export<void (*)(int32_t, int32_t)>(attach, "AttachSetExitHandles")(handles[0], handles[1]);
  static Busy logging;
  static Busy asking;
  CreateThread(nullptr, 0, LogForEver, &logging, 0, nullptr);
  CreateThread(nullptr, 0, AskForEver, &asking, 0, nullptr);
  while (InterlockedCompareExchange(&logging.calls, 0, 0) < 20 ||
         InterlockedCompareExchange(&asking.calls, 0, 0) < 20) {
    if (GetTickCount64() > deadline) return 5;
    SwitchToThread();
  }
  std::printf("exiting with 2 sessions under way and 2 threads in the library\n");
  std::fflush(stdout);
  return 0;
}

HANDLE NamedEvent(const char* what) {
  char name[64];
  std::snprintf(name, sizeof name, "DevadoBlocker%s%lu", what, GetCurrentProcessId());
  return CreateEventA(nullptr, TRUE, FALSE, name);
}

DWORD WINAPI LoadBlocker(void*) { return LoadLibraryA("win32_blocker.dll") != nullptr ? 0 : 1; }

int FirstCallWhileAnotherThreadHoldsTheLoaderLock() {
  const HANDLE inside = NamedEvent("Inside");
  const HANDLE release = NamedEvent("Release");
  const HANDLE loader = CreateThread(nullptr, 0, LoadBlocker, nullptr, 0, nullptr);
  if (WaitForSingleObject(inside, kWaitMs) != WAIT_OBJECT_0) return 2;
  const Blocks blocks(SimPort("V020118"));
  const std::string message = Message("a10", "while the loader is busy");
  const ULONGLONG start = GetTickCount64();
  SetLastError(0);
  const int32_t handle = SendTrans(blocks.connection, blocks.logon, message.data(),
                                   static_cast<uint16_t>(message.size()), 0, 0);
  const DWORD error = GetLastError();
  std::printf(
      "first call while another thread holds the loader lock: %d (error %lu) after %llu ms\n",
      handle, error, GetTickCount64() - start);
  SetEvent(release);
  DWORD loaded = 1;
  WaitForSingleObject(loader, kWaitMs);
  GetExitCodeThread(loader, &loaded);
  const int32_t after = Transaction();
  std::printf("then, the lock let go: %d\n", after);
  return handle == 0 && error == kRefusedStartupIncomplete && loaded == 0 &&
                 after == DV_ANSWER_READY
             ? 0
             : 1;
}

}  // namespace
}  // namespace devado::win32

extern "C" __attribute__((section(".CRT$XLC"), used))
const PIMAGE_TLS_CALLBACK devado_early_tls_callback = devado::win32::EarlyTlsCallback;

int main(int argc, char** argv) {
  using namespace devado::win32;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "early") return Early();
  if (mode == "exit") return ExitWithCallsFromDetach();
  if (mode == "startup-timeout") return FirstCallWhileAnotherThreadHoldsTheLoaderLock();
  std::fprintf(stderr, "usage: loader_host early|exit|startup-timeout\n");
  return 2;
}
