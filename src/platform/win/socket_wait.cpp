/*
 * Waits until one socket is readable, or writable when for_write is set, for at most timeout_ms;
 * returns 1 when ready, 0 on timeout, -1 on a select error.
 */
#include "platform/socket_wait.h"

#include "platform/win/system.h"

namespace devado::platform {

int WaitSocket(Socket s, bool for_write, uint32_t timeout_ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<SOCKET>(s), &set);
  // The milliseconds split into seconds and microseconds, so 2500 ms becomes 2 s and 500000 µs.
  timeval limit{static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
  const int r =
      ::select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &limit);
  if (r == SOCKET_ERROR) return -1;
  return r == 0 ? 0 : 1;
}

}  // namespace devado::platform
