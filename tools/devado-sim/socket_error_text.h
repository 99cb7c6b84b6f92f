// A socket error as the simulator reports it: the Windows Sockets number
// with its text, "error 10048 (Address already in use)".
#pragma once

#include <string>

#include "support/sock_error.h"

namespace devado::sim {

inline std::string SocketErrorWords(int code) {
  return "error " + std::to_string(code) + " (" + SocketErrorText(code) + ")";
}

}  // namespace devado::sim
