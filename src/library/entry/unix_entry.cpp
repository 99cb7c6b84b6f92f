// Start-up when a process loads the shared library, shutdown when it
// unloads it.
#include "library/startup.h"

namespace {

__attribute__((constructor)) void OnLoad() { devado::LibraryStartup(); }

__attribute__((destructor)) void OnUnload() { devado::LibraryShutdown(); }

}  // namespace
