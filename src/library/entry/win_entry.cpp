// Start-up when a process loads the DLL. It runs under the loader lock, so
// it neither waits for a thread nor loads another library: the message
// thread starts, and the forwarding library loads, on the first call of an
// export.
//
// The DLL pins itself at load: FreeLibrary never unmaps it, and the
// process's later loads find it running. An unload could not be made clean:
// the message thread's end needs the loader lock that the unload holds, a
// host thread may be inside an export while another frees the library, and
// the statically linked C++ runtime keeps records of the loading thread that
// no unload frees. So the detach comes only at the process's exit.
#include "library/startup.h"
#include "platform/module_pin.h"

namespace {

// The loader's reasons for calling the entry.
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;

}  // namespace

// The system's DLL entry, declared with plain types: BOOL, DWORD and the
// handles are int, unsigned long and pointers on this target.
extern "C" int __stdcall DllMain(void*, unsigned long reason, void*) {
  try {
    if (reason == kProcessAttach) {
      // Unpinned, an unload would run code that is gone: the load fails.
      if (!devado::platform::PinThisModule()) return 0;
      devado::BeginStartup();
    }
    // Pinned, the detach comes only at the process's exit, when the other
    // threads are gone, perhaps in the middle of a call.
    if (reason == kProcessDetach) devado::ProcessExit();
  } catch (...) {
    // No exception may leave into the loader; the library then refuses sends.
  }
  return 1;
}
