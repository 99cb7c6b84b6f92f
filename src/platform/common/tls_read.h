// The socket side of a TLS link's read notification, the same on every
// backend: what the socket holds now, in one read.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/tls.h"

namespace devado::platform {

// Reads what the socket holds, up to one piece, into block. An empty block
// comes with kWaiting when nothing is there or the server ended (its close
// notification follows), and with kSocketFailed on a socket error.
TlsLink::Step ReadTlsPiece(Socket socket, std::vector<uint8_t>& block);

}  // namespace devado::platform
