// Start-up when a process loads the DLL, shutdown when it frees it. Both
// run under the loader lock, so neither waits for a thread that needs that
// lock nor loads or frees another library: the message thread starts, and
// the forwarding library loads, on the first call of an export.
//
// At FreeLibrary the message thread does its last steps and parks (see
// platform/thread_park.h); the unload ends it there and waits until it is
// gone, so that no code of the library runs once it is unmapped.
#include <cstdint>

#include "library/startup.h"
#include "log/log.h"
#include "platform/thread_park.h"

namespace {

// The loader's reasons for calling the entry.
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;

// Generous, for slow and busy machines: the thread only leaves its loop and
// releases its windows; on a quiet machine this takes milliseconds.
constexpr uint32_t kThreadEndWaitMs = 60000;

bool attached = false;

void EndMessageThread() {
  // Nothing safe is left to do; the log says why a crash may follow.
  if (!devado::platform::EndParkedThread(kThreadEndWaitMs))
    devado::LogText("The message thread did not end before the unload");
}

// False when the library could not be unloaded safely: the load then fails.
bool Attach() {
  if (!devado::platform::PrepareThreadParking()) return false;
  devado::SetLoaderLockEnd({devado::platform::ParkThisThread, EndMessageThread});
  devado::BeginStartup();
  attached = true;
  return true;
}

void Detach() {
  if (!attached) return;
  devado::LibraryShutdown();
  devado::platform::ReleaseThreadParking();
}

}  // namespace

// The system's DLL entry, declared with plain types: BOOL, DWORD and the
// handles are int, unsigned long and pointers on this target.
extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved) {
  try {
    if (reason == kProcessAttach) return Attach() ? 1 : 0;
    // At process exit (reserved set) the other threads are gone, perhaps
    // holding the library's locks: nothing is touched then.
    if (reason == kProcessDetach && reserved == nullptr) Detach();
  } catch (...) {
    // No exception may leave into the loader; the library then refuses sends.
  }
  return 1;
}
