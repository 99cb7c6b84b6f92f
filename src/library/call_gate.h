// Where an export is called from decides what it may do. Under the loader
// lock (inside a DllMain or a TLS callback) it must not start or wait for the
// library's thread, which cannot run until that lock is let go; at the
// process's exit it must not take a lock that a thread the exit stopped
// could hold.
#pragma once

namespace devado {

// What an export needs of the library.
enum class Needs {
  kNothing,  // its arguments alone: runs wherever it is called
  kLogFile,  // the log file: runs under the loader lock, not at the exit
  kThread,   // the message thread, the sessions or the forwarding library
};

enum class Gate {
  kOpen,         // start-up may be completed and waited for
  kLoaderLock,   // the calling thread holds the loader lock
  kProcessExit,  // the process is ending
};

Gate CallGate();

// The exports' refusals: a line in the log and the debugger output saying
// why, then the system's last error (Windows) for the host to read.
void RefuseUnderLoaderLock(const char* name);
void RefuseStartupIncomplete(const char* name);

}  // namespace devado
