// Start-up and shutdown of the library, run once when a process loads and
// unloads it, and the process-wide values they set.
#pragma once

#include <cstdint>
#include <string>

namespace devado {

// BeginStartup and CompleteStartup together: the whole start-up at once.
// Neither raises; a CompleteStartup that failed is tried again by the next
// export that is called.
bool LibraryStartup();

// The steps that wait for nothing and load nothing, so that they may run
// under a system's loader lock: prepares the log folder, reads the
// configuration (cipher passes, card number masking) and logs "Start". False
// when the log folder cannot be made, or its file cannot be written for a
// reason that will not pass by itself (no right to write, a symbolic link
// in its place): the operator is told why (StartupProblem) and the library
// refuses every send to a server; requests it answers itself still work. Never raises: a
// configuration file that cannot be used leaves the defaults and a line in the log.
bool BeginStartup();

// Start-up waits this long for the message thread, so that a send made
// right after the load finds it ready.
inline constexpr uint32_t kThreadStartWaitMs = 5000;

// The rest, once after BeginStartup: starts the message thread, waits until
// it runs, and loads the forwarding library. Cheap once done; every export
// calls it first (never under the loader lock), so that on systems whose
// load runs only BeginStartup the first call into the library completes the
// start-up. After a failed BeginStartup the first call reports the problem
// where the system keeps such reports (the event log). False, and a line in
// the log, when the thread did not run within kThreadStartWaitMs: the next
// call waits for it again. Raises when the message thread cannot be started.
bool CompleteStartup();

// A log that could not be written was reported at once; the event log
// (Windows) gets the report here, outside any loader lock. Every export
// calls it; cheap when there is nothing to report.
void ReportLogTroubleToEventLog();

// Unload of the library (Linux): ends the message thread, unloads the
// forwarding library, releases every session, logs "Exit".
void LibraryShutdown();

// The process is ending and its other threads are gone, perhaps in the
// middle of a call holding a lock of the library (Windows, where the library
// stays loaded to the end): logs "Exit" only when no thread was inside the
// library, and touches nothing else.
void ProcessExit();

// The process is ending: ProcessExit has run, or the system says so (the
// detach of a library loaded after this one comes first, and may call an
// export).
bool ProcessExiting();

// Counts a host thread's call into the library for its duration.
class CallInProgress {
 public:
  CallInProgress();
  ~CallInProgress();
  CallInProgress(const CallInProgress&) = delete;
  CallInProgress& operator=(const CallInProgress&) = delete;
};

// Why start-up failed, as the operator was told; empty when it did not.
std::string StartupProblem();

// Start-up succeeded and shutdown has not begun.
bool LibraryUsable();

// The configuration value that selects the cipher passes (-1 until read).
int32_t InstalledBy();

// The notification message number of the record API.
int32_t NotifyMessage();
void SetNotifyMessage(int32_t value);

}  // namespace devado
