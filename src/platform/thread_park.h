// Ending a library's own thread while the library is unloaded under a
// loader lock (Windows): the thread cannot leave normally, since its exit
// needs that lock, and a wait that ended would return into code that is
// being unmapped. So it signals and waits for good where it is, and the
// unload ends it there.
#pragma once

#include <cstdint>

namespace devado::platform {

// Makes the signal; false when the system has none to give.
bool PrepareThreadParking();

// The thread's very last step: signals that it is done and waits in the
// same call, never to return.
[[noreturn]] void ParkThisThread();

// From the unload: waits up to timeout_ms for the parked thread's signal,
// then ends the thread and waits until it is gone. False when the signal
// did not come in time (the thread is then left as it is).
bool EndParkedThread(uint32_t timeout_ms);

// Frees the signal.
void ReleaseThreadParking();

}  // namespace devado::platform
