#include "platform/unix/write_signals.h"

#include <pthread.h>

#include <ctime>

#include "platform/thread.h"

namespace devado::platform {
namespace detail {

WriteSignalGuard::WriteSignalGuard() {
  sigemptyset(&xfsz_);
  sigaddset(&xfsz_, SIGXFSZ);
  ::pthread_sigmask(SIG_BLOCK, &xfsz_, &old_mask_);
  sigset_t pending;
  sigemptyset(&pending);
  was_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
}

WriteSignalGuard::~WriteSignalGuard() {
  sigset_t pending;
  sigemptyset(&pending);
  // Only a signal that came while the guard lived is ours to take; one that
  // was pending before belongs to whoever blocked it.
  if (!was_pending_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
    const timespec no_wait{};
    while (::sigtimedwait(&xfsz_, nullptr, &no_wait) == SIGXFSZ) continue;
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace detail

void BlockWriteSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGXFSZ);
  sigaddset(&set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace devado::platform
