// A counted seam at every call of this layer that can fail, for torture
// tests: armed, it makes the Nth such call (counted from the arming, over
// all threads) fail as the system would fail it, once or from then on. It
// exists only in builds with DEVADO_FAULT_INJECTION; elsewhere every check
// is a constant false that the compiler removes.
#pragma once

#include <cstdint>

namespace devado::platform {

enum class FaultSite : uint8_t {
  kSocketCreate,
  kSocketConnect,
  kSocketSend,
  kSocketReceive,
  kSocketSelect,
  kSocketClose,
  kFileOpen,
  kFileWrite,
  kFileFlush,
  kFileRename,
  kFileRemove,
  kFolderList,
  kFolderCreate,
  kTimerStart,
  kWindowCreate,
  kThreadStart,
  kModuleLoad,
  kModuleSymbol,
  kCount
};

#ifdef DEVADO_FAULT_INJECTION

// Counts the call; true when it is to fail.
bool InjectFault(FaultSite site);

namespace fault {

enum class Mode {
  kTransient,   // the Nth call fails, the others succeed
  kPersistent,  // the Nth call and every later one fail
};

// Counts from 0 again and fails the nth call from now (n >= 1).
void Arm(uint64_t n, Mode mode);
// Stops failing calls; the count goes on.
void Disarm();
// Calls counted since the last Arm.
uint64_t Calls();
// Whether a call has failed since the last Arm, and at which site the first
// one was.
bool Fired();
FaultSite FiredSite();
const char* SiteName(FaultSite site);

}  // namespace fault

#else

constexpr bool InjectFault(FaultSite) { return false; }

#endif

}  // namespace devado::platform
