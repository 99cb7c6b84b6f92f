// Waiting on a socket without the message loop, for servers and test peers
// that use sockets in blocking mode.
#pragma once

#include <cstdint>

#include "platform/socket.h"

namespace devado::platform {

// 1 when the socket is readable (or writable with for_write), 0 after
// timeout_ms, -1 on failure.
int WaitSocket(Socket s, bool for_write, uint32_t timeout_ms);

}  // namespace devado::platform
