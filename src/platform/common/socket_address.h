// The IPv4 socket address that both backends hand to the system for an
// address and a port, each already in network byte order.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include "platform/win/system.h"
#else
#include <netinet/in.h>
#endif

namespace devado::platform::detail {

inline sockaddr_in AddressOf(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = port;
  sa.sin_addr.s_addr = address;
  return sa;
}

}  // namespace devado::platform::detail
