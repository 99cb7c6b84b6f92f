// What the system's loader says about the calling thread and the process,
// for the exports, which must not wait for the library's own thread where
// that thread can never run: under the loader lock, or once the process is
// ending. Only Windows has either; elsewhere both are false.
#pragma once

#include <cstdint>

namespace devado::platform {

// The calling thread holds the loader lock: it is inside a DllMain or a TLS
// callback (process or thread attach or detach). No other thread can start,
// end or load a library until it lets go.
bool HoldsLoaderLock();

// The process is ending: the loader is running the detach of its libraries
// and the other threads are gone, perhaps in the middle of holding a lock.
bool ProcessShutdownInProgress();

// Looks up, at load, what the library would otherwise look up on first use:
// what ProcessShutdownInProgress asks the system (false until then), and
// what the C++ runtime's timed waits need. A look-up takes the loader lock,
// which a host thread calling later might wait for while another thread
// holds it.
void ResolveLoaderChecks();

// What a refused call, or a send that gives no handle, leaves for the host
// to read with GetLastError (Windows; nothing elsewhere: errno belongs to
// the C library's own calls). Codes in the Windows numbering.
inline constexpr uint32_t kErrorPossibleDeadlock = 1131;  // ERROR_POSSIBLE_DEADLOCK
inline constexpr uint32_t kErrorTimeout = 1460;           // ERROR_TIMEOUT
void SetLastSystemError(uint32_t code);

}  // namespace devado::platform
