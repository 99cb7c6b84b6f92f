// Keeping this library in the process for good (Windows). A library whose
// own thread runs its code cannot be unloaded cleanly there: the unload runs
// under the loader lock, which that thread's end needs, and a host thread may
// still be inside an export. Pinned, FreeLibrary leaves it mapped and
// running, and its detach comes only at the process's exit.
#pragma once

namespace devado::platform {

// Pins the library that holds this code; false when the system refuses.
bool PinThisModule();

}  // namespace devado::platform
