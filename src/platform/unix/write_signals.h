// Writes to files on a thread of the host's, which may take SIGXFSZ: a write
// beyond the process's file-size limit raises it for the writing thread, and
// its default action ends the process.
#pragma once

#include <csignal>

namespace devado::platform::detail {

// While it lives, SIGXFSZ is blocked for the calling thread, so that a write
// beyond the limit fails with EFBIG. When it goes, a SIGXFSZ that such a
// write left pending is taken (it was meant for the failed write alone) and
// the thread's former mask comes back. The process's signal dispositions
// are not touched. On a thread that blocks the signal for good
// (BlockWriteSignals, the library's own threads) it does nothing: a file
// write there costs no extra system calls.
class WriteSignalGuard {
 public:
  WriteSignalGuard();
  ~WriteSignalGuard();
  WriteSignalGuard(const WriteSignalGuard&) = delete;
  WriteSignalGuard& operator=(const WriteSignalGuard&) = delete;

 private:
  sigset_t xfsz_{};
  sigset_t old_mask_{};
  bool was_pending_ = false;
  bool active_ = false;
};

}  // namespace devado::platform::detail
