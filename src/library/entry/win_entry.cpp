// Start-up when a process loads the DLL, shutdown when it frees it. Both
// run under the loader lock, so neither waits for a thread that needs that
// lock nor loads or frees another library: the message thread starts, and
// the forwarding library loads, on the first call of an export.
//
// At FreeLibrary the message thread does its last steps and then waits
// alertably, having signalled that it is done; an APC to ExitThread then
// ends it inside that wait, so it never returns into the unmapped code.
#include <windows.h>

#include "library/startup.h"

namespace {

// Generous: the thread only leaves its loop and releases its window.
constexpr DWORD kThreadEndWaitMs = 10000;

HANDLE thread_done = nullptr;  // set by the message thread's last step
HANDLE never_set = nullptr;    // what the parked thread waits on
HANDLE parked_thread = nullptr;
bool attached = false;

void ParkMessageThread() {
  parked_thread = OpenThread(THREAD_SET_CONTEXT, FALSE, GetCurrentThreadId());
  // Signals and waits in one call: no instruction of this library runs
  // between the signal and the wait.
  for (;;) SignalObjectAndWait(thread_done, never_set, INFINITE, TRUE);
}

void EndParkedThread() {
  if (WaitForSingleObject(thread_done, kThreadEndWaitMs) != WAIT_OBJECT_0) return;
  if (parked_thread == nullptr) return;
  // ExitThread takes one 32-bit argument in the stdcall convention, as an
  // APC routine does; it lives in kernel32, which stays loaded.
  QueueUserAPC(reinterpret_cast<PAPCFUNC>(reinterpret_cast<void (*)()>(&ExitThread)),
               parked_thread, 0);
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
