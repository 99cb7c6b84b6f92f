#include "platform/thread_park.h"

#include "platform/win/system.h"

namespace devado::platform {
namespace {

HANDLE thread_done = nullptr;  // set by the parked thread
HANDLE never_set = nullptr;    // what the parked thread waits on
HANDLE parked_thread = nullptr;

}  // namespace

bool PrepareThreadParking() {
  thread_done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  never_set = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return thread_done != nullptr && never_set != nullptr;
}

void ParkThisThread() {
  parked_thread = ::OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, ::GetCurrentThreadId());
  // Signals and waits in one call, not alertable: no instruction of the
  // library runs after the signal.
  for (;;) ::SignalObjectAndWait(thread_done, never_set, INFINITE, FALSE);
}

bool EndParkedThread(uint32_t timeout_ms) {
  if (::WaitForSingleObject(thread_done, timeout_ms) != WAIT_OBJECT_0) return false;
  if (parked_thread == nullptr) return true;
  // The thread holds nothing now: it has released everything it had.
  ::TerminateThread(parked_thread, 0);
  ::WaitForSingleObject(parked_thread, timeout_ms);
  ::CloseHandle(parked_thread);
  parked_thread = nullptr;
  return true;
}

void ReleaseThreadParking() {
  if (thread_done != nullptr) ::CloseHandle(thread_done);
  if (never_set != nullptr) ::CloseHandle(never_set);
  thread_done = never_set = nullptr;
}

}  // namespace devado::platform
