#include "platform/socket.h"

#include <mutex>

#include "platform/win/system.h"
// SO_CONNECT_TIME
#include <mswsock.h>

#include "platform/common/socket_address.h"
#include "platform/fault.h"
#include "platform/win/state.h"

// The calls map one to one onto Windows Sockets, whose error numbers the
// contract uses already.
namespace devado::platform {
namespace {

SOCKET Native(Socket s) { return static_cast<SOCKET>(s); }

int Result(int rc) { return rc == SOCKET_ERROR ? kSocketError : rc; }

int Fail(int code) {
  ::WSASetLastError(code);
  return kSocketError;
}

// True for a socket that has never been connected: one whose connect failed
// or was never made. Some implementations report a reset or an end of
// stream for those; the contract says "not connected".
bool NeverConnected(SOCKET s) {
  DWORD seconds = 0;
  int size = sizeof seconds;
  return ::getsockopt(s, SOL_SOCKET, SO_CONNECT_TIME, reinterpret_cast<char*>(&seconds), &size) ==
             0 &&
         seconds == 0xFFFFFFFF;
}

}  // namespace

int StartSockets(uint16_t version) {
  WSADATA data;
  const int rc = ::WSAStartup(version, &data);
  if (rc != 0) return rc;
  detail::State* s = detail::GetState();
  std::lock_guard<std::mutex> lock(s->socket_mu);
  ++s->socket_starts;
  return 0;
}

int CleanupSockets() {
  if (::WSACleanup() != 0) return kSocketError;
  detail::State* s = detail::StateIfAny();
  if (s != nullptr) {
    std::lock_guard<std::mutex> lock(s->socket_mu);
    if (s->socket_starts > 0) --s->socket_starts;
  }
  return 0;
}

int LastSocketError() { return ::WSAGetLastError(); }
void SetLastSocketError(int code) { ::WSASetLastError(code); }

Socket CreateSocket() {
  if (InjectFault(FaultSite::kSocketCreate)) return Fail(WSAENOBUFS);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  // Every write is one whole frame: small writes go out at once instead of
  // waiting for the previous one's acknowledgement.
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return static_cast<Socket>(s);
}

int CloseSocket(Socket s) {
  const int rc = Result(::closesocket(Native(s)));
  // A failed close still lets the socket go.
  if (rc == 0 && InjectFault(FaultSite::kSocketClose)) return Fail(WSAENETDOWN);
  return rc;
}

int ResetSocket(Socket s) {
  const linger abort{1, 0};
  if (::setsockopt(Native(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                   sizeof abort) != 0) {
    return kSocketError;
  }
  return CloseSocket(s);
}

int AsyncSelect(Socket s, Window window, uint32_t message, int32_t events) {
  if (InjectFault(FaultSite::kSocketSelect)) return Fail(WSAENOBUFS);
  if (events != 0 && !::IsWindow(reinterpret_cast<HWND>(window))) return Fail(WSAEINVAL);
  return Result(::WSAAsyncSelect(Native(s), reinterpret_cast<HWND>(window), message, events));
}

int Connect(Socket s, uint32_t address, uint16_t port) {
  if (InjectFault(FaultSite::kSocketConnect)) return Fail(WSAENETUNREACH);
  const sockaddr_in sa = detail::AddressOf(address, port);
  return Result(::connect(Native(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
}

int Bind(Socket s, uint32_t address, uint16_t port) {
  const sockaddr_in sa = detail::AddressOf(address, port);
  return Result(::bind(Native(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
}

int Listen(Socket s, int backlog) { return Result(::listen(Native(s), backlog)); }

Socket Accept(Socket s) {
  const SOCKET accepted = ::accept(Native(s), nullptr, nullptr);
  if (accepted == INVALID_SOCKET) return kInvalidSocket;
  const BOOL on = TRUE;
  ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return static_cast<Socket>(accepted);
}

uint16_t LocalPort(Socket s) {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (::getsockname(Native(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ::ntohs(sa.sin_port);
}

int Send(Socket s, const void* data, int len) {
  if (len < 0) return Fail(WSAEINVAL);
  if (InjectFault(FaultSite::kSocketSend)) return Fail(WSAECONNRESET);
  const int n = ::send(Native(s), static_cast<const char*>(data), len, 0);
  if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAECONNRESET && NeverConnected(Native(s))) {
    return Fail(WSAENOTCONN);
  }
  return Result(n);
}

int Recv(Socket s, void* data, int len) {
  if (len < 0) return Fail(WSAEINVAL);
  const int n = ::recv(Native(s), static_cast<char*>(data), len, 0);
  // What was read is lost, as with a connection reset under it.
  if (InjectFault(FaultSite::kSocketReceive)) return Fail(WSAECONNRESET);
  if (n == 0 && len > 0 && NeverConnected(Native(s))) return Fail(WSAENOTCONN);
  return Result(n);
}

int PendingBytes(Socket s, uint32_t* count) {
  u_long value = 0;
  if (::ioctlsocket(Native(s), FIONREAD, &value) != 0) return kSocketError;
  if (count != nullptr) *count = static_cast<uint32_t>(value);
  return 0;
}

uint32_t InetAddr(const char* text) {
  if (text == nullptr) return kInaddrNone;
  return ::inet_addr(text);
}

uint16_t Htons(uint16_t value) { return ::htons(value); }

}  // namespace devado::platform
