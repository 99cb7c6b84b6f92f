// Start-up and shutdown of the library, run once when a process loads and
// unloads it, and the process-wide values they set.
#pragma once

#include <cstdint>
#include <functional>

namespace devado {

// BeginStartup and CompleteStartup together: the whole start-up at once.
// Neither raises; a CompleteStartup that failed is tried again by the next
// export that is called.
bool LibraryStartup();

// The steps that wait for nothing and load nothing, so that they may run
// under a system's loader lock: prepares the log folder, reads the
// configuration (cipher passes, card number masking) and logs "Start". False
// when the log folder cannot be made: the library then refuses every send.
// Never raises: a configuration file that cannot be used leaves the
// defaults and a line in the log.
bool BeginStartup();

// The rest, once after BeginStartup: starts the message thread, waits until
// it runs, and loads the forwarding library. Cheap once done; every export
// calls it first, so that on systems whose load runs only BeginStartup the
// first call into the library completes the start-up. Raises when the
// message thread cannot be started.
void CompleteStartup();

// How the message thread ends where shutdown runs under a loader lock and
// so can neither wait for the thread to exit nor free another library.
struct LoaderLockEnd {
  // Runs on the message thread as its very last step (it need not return).
  std::function<void()> thread_last_step;
  // Called by shutdown after the thread was told to quit: waits until
  // thread_last_step has begun.
  std::function<void()> await_thread_last_step;
};
// Set before BeginStartup. The forwarding library then stays loaded at
// shutdown, and shutdown releases the platform layer itself.
void SetLoaderLockEnd(LoaderLockEnd end);

void LibraryShutdown();

// Start-up succeeded and shutdown has not begun.
bool LibraryUsable();

// The configuration value that selects the cipher passes (-1 until read).
int32_t InstalledBy();

// The notification message number of the record API.
int32_t NotifyMessage();
void SetNotifyMessage(int32_t value);

}  // namespace devado
