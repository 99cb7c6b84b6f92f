/*
 * Keeps one record per socket descriptor and maps its state onto epoll interest on its queue's
 * set. It also turns what epoll reports back into Windows-style notifications. SyncInterest
 * recomputes the wanted events from phase, selected and armed bits, issues the needed add, modify
 * or delete, and keeps the queue's watched_sockets count in step. OnSocketEvents appends notes,
 * disarms what it posted, moves the phase on, and ends with SyncInterest, so a disarmed level
 * stops waking the loop.
 */
#include "platform/unix/socket_table.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/unix/queue.h"
#include "platform/unix/socket_errors.h"

namespace devado::platform::detail {
namespace {

int PendingError(int fd) {
  int error = 0;
  socklen_t len = sizeof error;
  // If getsockopt itself fails, its own errno is returned instead of the socket's pending error.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
  return error;
}

// The epoll events the socket must be watched for now. An event whose
// notification is disarmed is not watched: epoll reports levels, and a level
// that nobody will act on would wake the loop forever.
uint32_t WantedEvents(const SocketRecord& r) {
  if (r.queue == nullptr || r.selected == 0) return 0;
  switch (r.phase) {
    case SocketPhase::kConnecting:
      return EPOLLOUT;
    case SocketPhase::kListening:
      return (r.armed & kFdAccept) != 0 ? static_cast<uint32_t>(EPOLLIN) : 0u;
    case SocketPhase::kConnected: {
      uint32_t events = 0;
      if ((r.selected & kFdRead) != 0) {
        if ((r.armed & kFdRead) != 0) events |= EPOLLIN | EPOLLRDHUP;
      } else if ((r.armed & kFdClose) != 0) {
        events |= EPOLLRDHUP;
      }
      // epoll reports hang-ups and errors even when they are not asked for, so a held hang-up with
      // read disarmed removes the socket from the set entirely, write and out-of-band included.
      if (r.hangup_pending && (events & EPOLLIN) == 0) return 0;
      if ((r.armed & kFdWrite) != 0) events |= EPOLLOUT;
      if ((r.armed & kFdOob) != 0) events |= EPOLLPRI;
      return events;
    }
    default:
      return 0;
  }
}

}  // namespace

SocketRecord* SocketTable::Find(Socket s) const {
  if (s < 0 || static_cast<size_t>(s) >= records_.size()) return nullptr;
  return records_[static_cast<size_t>(s)].get();
}

SocketRecord* SocketTable::Add(int fd) {
  // Grows the table to fd + 1 slots: for example, fd 7 in an empty table makes slots 0 through 7.
  if (static_cast<size_t>(fd) >= records_.size()) records_.resize(static_cast<size_t>(fd) + 1);
  auto& slot = records_[static_cast<size_t>(fd)];
  if (slot) Detach(*slot);  // a descriptor closed behind the layer's back
  slot = std::make_unique<SocketRecord>();
  slot->fd = fd;
  // Skips 0 on wrap-around, so a live record never has generation 0.
  if (++next_generation_ == 0) next_generation_ = 1;
  slot->generation = next_generation_;
  return slot.get();
}

void SocketTable::Remove(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= records_.size()) return;
  auto& slot = records_[static_cast<size_t>(fd)];
  if (slot) Detach(*slot);
  slot.reset();
}

void SyncInterest(SocketRecord& r) {
  const uint32_t wanted = WantedEvents(r);
  if (wanted == r.registered) return;
  const int ep = r.queue == nullptr ? -1 : r.queue->epoll_fd.load(std::memory_order_acquire);
  // With no epoll set yet, registered stays unchanged, so a later call registers the socket.
  if (ep < 0) return;
  epoll_event ev{};
  ev.events = wanted;
  // Generation in the high half, fd in the low half: generation 3 with fd 9 gives
  // 0x0000000300000009.
  ev.data.u64 = (static_cast<uint64_t>(r.generation) << 32) | static_cast<uint32_t>(r.fd);
  if (wanted == 0) {
    ::epoll_ctl(ep, EPOLL_CTL_DEL, r.fd, nullptr);
    r.queue->watched_sockets.fetch_sub(1, std::memory_order_acq_rel);
  } else if (r.registered == 0) {
    if (::epoll_ctl(ep, EPOLL_CTL_ADD, r.fd, &ev) != 0) return;
    r.queue->watched_sockets.fetch_add(1, std::memory_order_acq_rel);
  } else {
    ::epoll_ctl(ep, EPOLL_CTL_MOD, r.fd, &ev);
  }
  r.registered = wanted;
}

void Detach(SocketRecord& r) {
  r.selected = 0;
  r.armed = 0;
  SyncInterest(r);
  // Interest is cleared first, while the queue and its epoll set are still known.
  r.queue = nullptr;
  r.window = 0;
  r.message = 0;
}

void OnSocketEvents(SocketRecord& r, uint32_t events, std::vector<SocketNote>& notes) {
  auto post = [&](int32_t event, int error) {
    // Posts only events that are both selected and armed, but disarms the event either way.
    if ((r.selected & event) != 0 && (r.armed & event) != 0) {
      notes.push_back({r.window, r.message, r.fd, event, error});
    }
    r.armed &= ~event;
  };
  auto closed = [&](int error) {
    post(kFdClose, error);
    r.phase = SocketPhase::kEnded;
    r.armed = 0;
  };

  if (r.phase == SocketPhase::kConnecting) {
    // A connect that finished or failed both show as writable, and the pending error tells which.
    const int error = PendingError(r.fd);
    if (error != 0) {
      post(kFdConnect, WsaErrorOf(error));
      r.phase = SocketPhase::kEnded;
      r.armed = 0;
    } else if ((events & EPOLLOUT) != 0) {
      post(kFdConnect, 0);
      r.phase = SocketPhase::kConnected;
      r.was_connected = true;
    }
  } else if (r.phase == SocketPhase::kListening) {
    if ((events & EPOLLIN) != 0) post(kFdAccept, 0);
  } else if (r.phase == SocketPhase::kConnected) {
    if ((events & EPOLLPRI) != 0) post(kFdOob, 0);
    const bool input = (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0;
    if (input && (r.selected & kFdRead) != 0) {
      if ((r.armed & kFdRead) != 0) {
        // Data first: the close is reported once everything has been read.
        char byte;
        // Peeking one byte consumes nothing: more than zero bytes means data, zero means an
        // orderly close, and EAGAIN is a spurious wake with nothing posted.
        const ssize_t n = ::recv(r.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
          post(kFdRead, 0);
        } else if (n == 0) {
          closed(0);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          closed(WsaErrorOf(errno));
        }
        r.hangup_pending = false;
      } else {
        r.hangup_pending = true;  // looked at again after the next Recv
      }
    } else if (input && (events & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0) {
      // With no read selection, a hang-up or error closes at once with the socket's pending error.
      closed(WsaErrorOf(PendingError(r.fd)));
    }
    // Write is checked after input, so a close found above suppresses it.
    if (r.phase == SocketPhase::kConnected && (events & EPOLLOUT) != 0) post(kFdWrite, 0);
  }
  SyncInterest(r);
}

}  // namespace devado::platform::detail
