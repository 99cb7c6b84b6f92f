/*
 * Checks detail::WsaErrorOf against a table of errno values and the Windows Sockets numbers they
 * must give. Several errno values share one number (EACCES and EPERM, EMFILE and ENFILE,
 * ECONNRESET and EPIPE, ENOBUFS and ENOMEM), so the mapping is many to one, and 0 stays 0.
 */
#include "platform/unix/socket_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace devado::platform {
namespace {

TEST(SocketLayer, SystemErrorsInTheWindowsSocketsNumbering) {
  const std::vector<std::pair<int, int>> table = {
      {0, 0},
      {EINTR, 10004},
      {EACCES, 10013},
      {EPERM, 10013},
      {EINVAL, 10022},
      {EMFILE, 10024},
      {ENFILE, 10024},
      {EWOULDBLOCK, 10035},
      {EINPROGRESS, 10036},
      {EALREADY, 10037},
      {ENOTSOCK, 10038},
      {EMSGSIZE, 10040},
      {EAFNOSUPPORT, 10047},
      {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049},
      {ENETDOWN, 10050},
      {ENETUNREACH, 10051},
      {ENETRESET, 10052},
      {ECONNABORTED, 10053},
      {ECONNRESET, 10054},
      {EPIPE, 10054},
      {ENOBUFS, 10055},
      {ENOMEM, 10055},
      {EISCONN, 10056},
      {ENOTCONN, 10057},
      {ESHUTDOWN, 10058},
      {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},
      {EHOSTDOWN, 10064},
      {EHOSTUNREACH, 10065},
      {EIO, 10022},  // no closer code
  };
  // Streaming the errno value into the failure message names the row that failed, since the
  // expected numbers alone repeat across rows.
  for (const auto& [system, wsa] : table) EXPECT_EQ(detail::WsaErrorOf(system), wsa) << system;
}

}  // namespace
}  // namespace devado::platform
