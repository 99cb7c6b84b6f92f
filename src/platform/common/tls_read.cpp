#include "platform/common/tls_read.h"

#include <algorithm>

#include "platform/socket.h"
#include "platform/socket_errors.h"

namespace devado::platform {
namespace {

// One read of the socket at most; a record is at most 16 KiB and a bit.
constexpr uint32_t kReadPiece = 32768;

}  // namespace

TlsLink::Step ReadTlsPiece(Socket socket, std::vector<uint8_t>& block) {
  block.clear();
  uint32_t pending = 0;
  if (PendingBytes(socket, &pending) != 0) return TlsLink::Step::kSocketFailed;
  if (pending == 0) return TlsLink::Step::kWaiting;
  block.resize(std::min(pending, kReadPiece));
  const int got = Recv(socket, block.data(), static_cast<int>(block.size()));
  if (got <= 0) {
    block.clear();
    if (got < 0 && LastSocketError() != kWsaEWouldBlock) return TlsLink::Step::kSocketFailed;
    return TlsLink::Step::kWaiting;
  }
  block.resize(static_cast<size_t>(got));
  return TlsLink::Step::kWaiting;
}

}  // namespace devado::platform
