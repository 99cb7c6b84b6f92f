// Start-up when a process loads the DLL, shutdown when it frees it. Both
// run under the loader lock, so neither waits for a thread that needs that
// lock nor loads or frees another library: the message thread starts, and
// the forwarding library loads, on the first call of an export.
//
// At FreeLibrary the message thread does its last steps, signals that it is
// done and waits for good inside the system. Its normal exit would need the
// loader lock, and a wait that ends would return into code that is being
// unmapped: it is ended where it waits, and the unload waits until it is.
#include <windows.h>

#include "library/startup.h"
#include "log/log.h"

namespace {

// Generous: the thread only leaves its loop and releases its window.
constexpr DWORD kThreadEndWaitMs = 10000;

HANDLE thread_done = nullptr;  // set by the message thread's last step
HANDLE never_set = nullptr;    // what the parked thread waits on
HANDLE parked_thread = nullptr;
bool attached = false;

void ParkMessageThread() {
  parked_thread = OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, GetCurrentThreadId());
  // Signals and waits in one call, not alertable: no instruction of this
  // library runs after the signal.
  for (;;) SignalObjectAndWait(thread_done, never_set, INFINITE, FALSE);
}

void EndParkedThread() {
  if (WaitForSingleObject(thread_done, kThreadEndWaitMs) != WAIT_OBJECT_0) {
    // Nothing safe is left to do; the log says why a crash may follow.
    devado::LogText("The message thread did not end before the unload");
    return;
  }
  if (parked_thread == nullptr) return;
  // The thread holds nothing now: it has released everything it had.
  TerminateThread(parked_thread, 0);
  WaitForSingleObject(parked_thread, kThreadEndWaitMs);
  CloseHandle(parked_thread);
  parked_thread = nullptr;
}

// False when the library cannot be unloaded safely: the load then fails.
bool Attach() {
  thread_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  never_set = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (thread_done == nullptr || never_set == nullptr) return false;
  devado::SetLoaderLockEnd({ParkMessageThread, EndParkedThread});
  devado::BeginStartup();
  attached = true;
  return true;
}

void Detach() {
  if (!attached) return;
  devado::LibraryShutdown();
  CloseHandle(thread_done);
  CloseHandle(never_set);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  try {
    if (reason == DLL_PROCESS_ATTACH) return Attach() ? TRUE : FALSE;
    // At process exit (reserved set) the other threads are gone, perhaps
    // holding the library's locks: nothing is touched then.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) Detach();
  } catch (...) {
    // No exception may leave into the loader; the library then refuses sends.
  }
  return TRUE;
}
