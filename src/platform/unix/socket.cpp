#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/common/socket_address.h"
#include "platform/fault.h"
#include "platform/unix/queue.h"
#include "platform/unix/socket_errors.h"

namespace devado::platform {

using detail::SocketPhase;
using detail::SocketRecord;
using detail::State;

namespace {

thread_local int t_last_error = 0;

int Fail(int code) {
  t_last_error = code;
  return kSocketError;
}

int FailErrno() { return Fail(detail::WsaErrorOf(errno)); }

// The state when the socket layer is started; otherwise sets kWsaNotInitialised.
State* Started() {
  State* s = detail::StateIfAny();
  if (s != nullptr) {
    std::lock_guard<std::mutex> lock(s->socket_mu);
    if (s->socket_starts > 0) return s;
  }
  t_last_error = kWsaNotInitialised;
  return nullptr;
}

// What a call needs to know of a socket before it makes a system call that
// may block, which runs without the lock.
struct Snapshot {
  int fd;
  uint32_t generation;
  bool non_blocking;
  bool connect_failed;
};

std::optional<Snapshot> Look(State* s, Socket socket) {
  std::lock_guard<std::mutex> lock(s->socket_mu);
  const SocketRecord* r = s->sockets.Find(socket);
  if (r == nullptr) return std::nullopt;
  return Snapshot{r->fd, r->generation, r->non_blocking,
                  r->phase == SocketPhase::kEnded && !r->was_connected};
}

// Runs `f` on the socket's record if it is still the same socket.
template <typename F>
void Update(State* s, const Snapshot& snap, F f) {
  std::lock_guard<std::mutex> lock(s->socket_mu);
  SocketRecord* r = s->sockets.Find(snap.fd);
  if (r != nullptr && r->generation == snap.generation) f(*r);
}

void Rearm(SocketRecord& r, int32_t events) {
  r.armed |= r.selected & events;
  detail::SyncInterest(r);
}

}  // namespace

int StartSockets(uint16_t version) {
  if ((version & 0xFF) < 1) return kWsaVerNotSupported;  // below 1.0: not offered
  State* s = detail::GetState();
  std::lock_guard<std::mutex> lock(s->socket_mu);
  ++s->socket_starts;
  return 0;
}

int CleanupSockets() {
  State* s = Started();
  if (s == nullptr) return kSocketError;
  std::lock_guard<std::mutex> lock(s->socket_mu);
  if (--s->socket_starts > 0) return 0;
  // The last clean-up closes every socket still open.
  s->sockets.ForEach([](SocketRecord& r) {
    detail::Detach(r);
    ::close(r.fd);
  });
  s->sockets.Clear();
  return 0;
}

int LastSocketError() { return t_last_error; }
void SetLastSocketError(int code) { t_last_error = code; }

// Every write is one whole frame, and a peer takes one read as one frame:
// small writes go out at once instead of waiting for the previous one's
// acknowledgement.
static void SendAtOnce(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Socket CreateSocket() {
  State* s = Started();
  if (s == nullptr) return kInvalidSocket;
  if (InjectFault(FaultSite::kSocketCreate)) return Fail(kWsaENoBufs);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return FailErrno();
  SendAtOnce(fd);
  std::lock_guard<std::mutex> lock(s->socket_mu);
  s->sockets.Add(fd);
  return fd;
}

int CloseSocket(Socket socket) {
  State* s = Started();
  if (s == nullptr) return kSocketError;
  std::lock_guard<std::mutex> lock(s->socket_mu);
  SocketRecord* r = s->sockets.Find(socket);
  if (r == nullptr) return Fail(kWsaENotSock);
  const int fd = r->fd;
  s->sockets.Remove(fd);  // leaves the epoll set before the descriptor goes
  ::close(fd);
  // A failed close still lets the descriptor go.
  if (InjectFault(FaultSite::kSocketClose)) return Fail(kWsaENetDown);
  return 0;
}

int ResetSocket(Socket socket) {
  State* s = Started();
  if (s == nullptr) return kSocketError;
  const auto snap = Look(s, socket);
  if (!snap) return Fail(kWsaENotSock);
  const linger abort{1, 0};
  if (::setsockopt(snap->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) != 0) return FailErrno();
  return CloseSocket(socket);
}

int AsyncSelect(Socket socket, Window window, uint32_t message, int32_t events) {
  State* s = Started();
  if (s == nullptr) return kSocketError;
  if (InjectFault(FaultSite::kSocketSelect)) return Fail(kWsaENoBufs);
  detail::Queue* queue = nullptr;
  std::unique_lock<std::mutex> windows_lock(s->mu);  // keeps the window's queue alive
  if (events != 0) {
    detail::WindowRecord* w = s->windows.Find(window);
    if (w == nullptr || w->owner == nullptr) return Fail(kWsaEInval);
    queue = w->owner;
    std::lock_guard<std::mutex> queue_lock(queue->mu);
    if (!detail::EnsureDescriptorsLocked(queue)) return Fail(kWsaENoBufs);
  }
  std::lock_guard<std::mutex> lock(s->socket_mu);
  SocketRecord* r = s->sockets.Find(socket);
  if (r == nullptr) return Fail(kWsaENotSock);
  if (!r->non_blocking) {
    const int flags = ::fcntl(r->fd, F_GETFL);
    if (flags < 0 || ::fcntl(r->fd, F_SETFL, flags | O_NONBLOCK) != 0) return FailErrno();
    r->non_blocking = true;
  }
  if (r->queue != queue) detail::Detach(*r);
  r->queue = queue;
  r->window = events != 0 ? window : 0;
  r->message = message;
  r->selected = events;
  r->armed = events;  // a new selection reports conditions already met
  r->hangup_pending = false;
  detail::SyncInterest(*r);
  return 0;
}

int Connect(Socket socket, uint32_t address, uint16_t port) {
  State* s = Started();
  if (s == nullptr) return kSocketError;
  const auto snap = Look(s, socket);
  if (!snap) return Fail(kWsaENotSock);
  if (InjectFault(FaultSite::kSocketConnect)) return Fail(kWsaENetUnreach);
  const sockaddr_in sa = detail::AddressOf(address, port);
  const int rc = ::connect(snap->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  const int error = rc == 0 ? 0 : errno;
  if (rc != 0 && error != EINPROGRESS && !(snap->non_blocking && error == ECONNREFUSED)) {
    return Fail(detail::WsaErrorOf(error));
  }
  std::optional<detail::SocketNote> refused;
  Update(s, *snap, [&](SocketRecord& r) {
    if (rc == 0 && !r.non_blocking) {
      r.phase = SocketPhase::kConnected;
      r.was_connected = true;
    } else if (error == ECONNREFUSED) {
      // A refusal that the system knew at once (loopback) is reported the way
      // Windows Sockets reports every refusal: by the connect notification.
      r.phase = SocketPhase::kEnded;
      if ((r.armed & kFdConnect) != 0)
        refused = {r.window, r.message, r.fd, kFdConnect, kWsaEConnRefused};
      r.armed = 0;
    } else {
      // Connected at once or under way: the notification comes either way.
      r.phase = SocketPhase::kConnecting;
    }
    detail::SyncInterest(r);
  });
  if (refused) {
    PostWindowMessage(refused->window, refused->message, static_cast<uintptr_t>(refused->socket),
                      static_cast<intptr_t>((refused->error << 16) | refused->event));
  }
  if (rc == 0) return 0;
  return Fail(kWsaEWouldBlock);
}

int Bind(Socket socket, uint32_t address, uint16_t port) {
  State* s = Started();
  if (s == nullptr) return kSocketError;
  const auto snap = Look(s, socket);
  if (!snap) return Fail(kWsaENotSock);
  const sockaddr_in sa = detail::AddressOf(address, port);
  if (::bind(snap->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return FailErrno();
  return 0;
}

int Listen(Socket socket, int backlog) {
  State* s = Started();
  if (s == nullptr) return kSocketError;
  const auto snap = Look(s, socket);
  if (!snap) return Fail(kWsaENotSock);
  if (::listen(snap->fd, backlog) != 0) return FailErrno();
  Update(s, *snap, [](SocketRecord& r) {
    r.phase = SocketPhase::kListening;
    detail::SyncInterest(r);
  });
  return 0;
}

Socket Accept(Socket socket) {
  State* s = Started();
  if (s == nullptr) return kInvalidSocket;
  const auto snap = Look(s, socket);
  if (!snap) return Fail(kWsaENotSock);
  const int fd = ::accept4(snap->fd, nullptr, nullptr,
                           SOCK_CLOEXEC | (snap->non_blocking ? SOCK_NONBLOCK : 0));
  const int error = errno;
  std::lock_guard<std::mutex> lock(s->socket_mu);
  SocketRecord* listener = s->sockets.Find(snap->fd);
  if (listener != nullptr && listener->generation != snap->generation) listener = nullptr;
  if (listener != nullptr) Rearm(*listener, kFdAccept);
  if (fd < 0) return Fail(detail::WsaErrorOf(error));
  SendAtOnce(fd);
  // The new socket takes the listening socket's selection, as in Windows
  // Sockets.
  SocketRecord* r = s->sockets.Add(fd);
  r->phase = SocketPhase::kConnected;
  r->was_connected = true;
  r->non_blocking = snap->non_blocking;
  if (listener != nullptr && listener->queue != nullptr) {
    r->queue = listener->queue;
    r->window = listener->window;
    r->message = listener->message;
    r->selected = listener->selected;
    r->armed = listener->selected & ~(kFdAccept | kFdConnect);
    detail::SyncInterest(*r);
  }
  return fd;
}

uint16_t LocalPort(Socket socket) {
  State* s = Started();
  if (s == nullptr) return 0;
  const auto snap = Look(s, socket);
  if (!snap) {
    Fail(kWsaENotSock);
    return 0;
  }
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(snap->fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    FailErrno();
    return 0;
  }
  return ntohs(sa.sin_port);
}

int Send(Socket socket, const void* data, int len) {
  State* s = Started();
  if (s == nullptr) return kSocketError;
  const auto snap = Look(s, socket);
  if (!snap) return Fail(kWsaENotSock);
  if (len < 0) return Fail(kWsaEInval);
  if (InjectFault(FaultSite::kSocketSend)) return Fail(kWsaEConnReset);
  const ssize_t n = ::send(snap->fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  int error = errno;
  Update(s, *snap, [&error](SocketRecord& r) {
    // A send that would block re-enables the write notification.
    if (error == EAGAIN || error == EWOULDBLOCK) Rearm(r, kFdWrite);
    // The system says "broken pipe" also for a socket that never connected.
    if (error == EPIPE && !r.was_connected) error = ENOTCONN;
  });
  return Fail(detail::WsaErrorOf(error));
}

int Recv(Socket socket, void* data, int len) {
  State* s = Started();
  if (s == nullptr) return kSocketError;
  const auto snap = Look(s, socket);
  if (!snap) return Fail(kWsaENotSock);
  if (len < 0) return Fail(kWsaEInval);
  // The system reads an end of stream from a socket whose connect failed.
  if (snap->connect_failed) return Fail(kWsaENotConn);
  const ssize_t n = ::recv(snap->fd, data, static_cast<size_t>(len), 0);
  const int error = errno;
  // Reading re-enables the read notification: one more comes if data is
  // still waiting, or the close once all of it has been read.
  Update(s, *snap, [](SocketRecord& r) { Rearm(r, kFdRead | kFdOob); });
  // What was read is lost, as with a connection reset under it.
  if (InjectFault(FaultSite::kSocketReceive)) return Fail(kWsaEConnReset);
  if (n >= 0) return static_cast<int>(n);
  return Fail(detail::WsaErrorOf(error));
}

int PendingBytes(Socket socket, uint32_t* count) {
  State* s = Started();
  if (s == nullptr) return kSocketError;
  const auto snap = Look(s, socket);
  if (!snap) return Fail(kWsaENotSock);
  int value = 0;
  if (::ioctl(snap->fd, FIONREAD, &value) != 0) return FailErrno();
  if (count != nullptr) *count = static_cast<uint32_t>(value);
  return 0;
}

uint32_t InetAddr(const char* text) {
  if (text == nullptr) return kInaddrNone;
  in_addr address{};
  if (::inet_aton(text, &address) == 0) return kInaddrNone;
  return address.s_addr;
}

uint16_t Htons(uint16_t value) { return htons(value); }

}  // namespace devado::platform
