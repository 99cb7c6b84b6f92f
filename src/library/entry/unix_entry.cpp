// Start-up when a process loads the shared library; shutdown when it unloads
// it or exits.
#include "library/startup.h"

namespace {

// Made at the end of the start-up, so that its destructor is registered
// after those of every static object of the library: destructors run in the
// reverse order, at unload and at exit, so the shutdown comes first.
struct Shutdown {
  ~Shutdown() { devado::LibraryShutdown(); }
};

__attribute__((constructor)) void OnLoad() {
  devado::LibraryStartup();
  static Shutdown shutdown;
}

}  // namespace
