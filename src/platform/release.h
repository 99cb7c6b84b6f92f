// Releasing everything the platform layer holds for the process.
#pragma once

namespace devado::platform {

// Frees every thread's queue with its windows and timers, closes every socket
// and forgets the socket layer's starts. Runs by itself when the library that
// holds this code is unloaded (and at process exit); the library may call it
// earlier, once its own threads have ended. Refuses (false) while a thread
// still waits inside this layer; must not run from a window procedure or a
// timer callback.
bool ReleasePlatform();

}  // namespace devado::platform
