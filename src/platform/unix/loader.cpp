#include "platform/loader.h"

namespace devado::platform {

// A library's constructors and destructors here run while the dynamic
// linker holds its own lock too, but threads start and end beside it.
bool HoldsLoaderLock() { return false; }

bool ProcessShutdownInProgress() { return false; }

void ResolveLoaderChecks() {}

void SetLastSystemError(uint32_t) {}

}  // namespace devado::platform
