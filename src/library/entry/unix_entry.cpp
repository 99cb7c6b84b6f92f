// Start-up when a process loads the shared library; shutdown when it unloads
// it or exits.
#include "library/startup.h"
#include "log/log.h"

namespace {

// Made at the end of the start-up, so that its destructor is registered
// after those of every static object of the library: destructors run in the
// reverse order, at unload and at exit, so the shutdown comes first.
// Nothing may leave either by an exception: the host's loader, or its exit,
// would end the process.
struct Shutdown {
  ~Shutdown() {
    try {
      devado::LibraryShutdown();
    } catch (...) {
      devado::LogText("Shutdown failed");
    }
  }
};

__attribute__((constructor)) void OnLoad() {
  devado::LibraryStartup();
  static Shutdown shutdown;
}

}  // namespace
