// Socket failures as one exception class whose message names the failed
// operation and the Windows Sockets error in words.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/exception.h"

namespace devado {

class ESockError : public platform::Exception {
 public:
  // `code`: the socket error, or the library's own cause of the failure
  // (a DV_REASON_* value) where no socket call failed; 0 when neither.
  explicit ESockError(std::string message, int32_t code = 0)
      : Exception(std::move(message)), code_(code) {}

  int32_t Code() const { return code_; }

 private:
  int32_t code_;
};

// Context numbers: the operation that failed. They share the numbering of
// the socket error codes (platform/socket_errors.h).
inline constexpr int32_t kCtxConnecting = 20008;
inline constexpr int32_t kCtxCreatingSocket = 20009;
inline constexpr int32_t kCtxPendingBytes = 20012;
inline constexpr int32_t kCtxReceiving = 20014;
inline constexpr int32_t kCtxSending = 20015;
inline constexpr int32_t kCtxNoAddress = 20017;
inline constexpr int32_t kCtxSocketNotOpen = 20018;

// The text of an error code or a context number; empty for 0, "Unknown
// Error <N>" for a number without a text.
std::string SocketErrorText(int32_t N);

// The message for an error code in a context (0: none).
std::string SockErrorMessage(int32_t Code, int32_t Context);

[[noreturn]] void RaiseSockError(int32_t Code, int32_t Context);

}  // namespace devado
