/*
 * Waits for one socket to become readable or writable, retrying poll after signals, and returns 1
 * when ready, 0 on timeout and -1 on error.
 */
#include "platform/socket_wait.h"

#include <poll.h>

#include <cerrno>

namespace devado::platform {

int WaitSocket(Socket s, bool for_write, uint32_t timeout_ms) {
  pollfd p{};
  p.fd = static_cast<int>(s);
  p.events = for_write ? POLLOUT : POLLIN;
  for (;;) {
    const int r = ::poll(&p, 1, static_cast<int>(timeout_ms));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return r == 0 ? 0 : 1;
  }
}

}  // namespace devado::platform
