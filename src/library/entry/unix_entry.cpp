// Start-up when a process loads the shared library; shutdown when it unloads
// it or exits.
#include <cstdlib>

#include "library/startup.h"

namespace {

void OnUnload() { devado::LibraryShutdown(); }

__attribute__((constructor)) void OnLoad() {
  devado::LibraryStartup();
  // Handlers run in the reverse order of their registration, at dlclose for
  // this library and at exit: the shutdown comes before the destructors of
  // the static objects registered while the library was being loaded.
  std::atexit(OnUnload);
}

}  // namespace
