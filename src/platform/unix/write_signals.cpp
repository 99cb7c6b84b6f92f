#include "platform/unix/write_signals.h"

#include <pthread.h>

#include <ctime>

#include "platform/thread.h"

namespace devado::platform {
namespace {

// Set on a thread once BlockWriteSignals has blocked SIGXFSZ there for the
// rest of its life; a write beyond the limit then fails with EFBIG, and the
// pending signal it leaves is never delivered.
thread_local bool t_blocked_for_life = false;

}  // namespace

namespace detail {

WriteSignalGuard::WriteSignalGuard() {
  if (t_blocked_for_life) return;
  active_ = true;
  sigemptyset(&xfsz_);
  sigaddset(&xfsz_, SIGXFSZ);
  ::pthread_sigmask(SIG_BLOCK, &xfsz_, &old_mask_);
  sigset_t pending;
  sigemptyset(&pending);
  was_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
}

WriteSignalGuard::~WriteSignalGuard() {
  if (!active_) return;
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
  t_blocked_for_life = ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

}  // namespace devado::platform
