// Releasing everything the platform layer holds for the process.
#pragma once

namespace devado::platform {

// Frees every thread's queue with its windows and timers, closes every socket
// and forgets the socket layer's starts. On Linux it runs by itself when the
// library that holds this code is unloaded (and at process exit). On Windows,
// where the loader lock forbids most of it, it runs only when called, and the
// library must call it before it is unloaded: until then every thread that
// ends calls into this code. The library may call it earlier, once its own
// threads have ended. Windows of threads that live on
// never call their procedures again. Refuses (false) while a thread still
// waits inside this layer; must not run from a window procedure or a timer
// callback.
bool ReleasePlatform();

}  // namespace devado::platform
