// System error numbers in the Windows Sockets numbering, so that the socket
// error texts of the layers above apply.
#pragma once

namespace devado::platform::detail {

int WsaErrorOf(int system_error);

}  // namespace devado::platform::detail
