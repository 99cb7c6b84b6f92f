// What the socket layer knows of each socket: the window and message its
// events go to, which events were asked for, which may still be posted (an
// event is disarmed when its notification is posted and re-armed by the call
// that Windows Sockets re-enables it with), and the connection's phase.
// Guarded by the state's socket lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/socket.h"
#include "platform/window.h"

namespace devado::platform::detail {

struct Queue;

enum class SocketPhase : uint8_t {
  kIdle,        // made or bound: nothing to watch yet
  kConnecting,  // a non-blocking connect is under way
  kConnected,
  kListening,
  kEnded,  // connect failed or the connection closed: nothing more to report
};

struct SocketRecord {
  int fd = -1;
  uint32_t generation = 0;  // tells an old epoll event from one for a reused fd
  SocketPhase phase = SocketPhase::kIdle;
  bool non_blocking = false;
  bool hangup_pending = false;  // an error or hang-up waits until the next Recv
  bool was_connected = false;
  int32_t selected = 0;     // events asked for by AsyncSelect
  int32_t armed = 0;        // events that may still be posted
  uint32_t registered = 0;  // the epoll events the socket is watched for
  Queue* queue = nullptr;   // the queue of the window's thread
  Window window = 0;
  uint32_t message = 0;
};

// A notification made while the socket lock was held, posted after it.
struct SocketNote {
  Window window;
  uint32_t message;
  Socket socket;
  int32_t event;
  int error;
};

class SocketTable {
 public:
  SocketRecord* Find(Socket s) const;
  SocketRecord* Add(int fd);
  void Remove(int fd);
  template <typename F>
  void ForEach(F f) {
    for (auto& r : records_) {
      if (r) f(*r);
    }
  }
  void Clear() { records_.clear(); }

 private:
  std::vector<std::unique_ptr<SocketRecord>> records_;  // by fd
  uint32_t next_generation_ = 0;
};

// Watches the socket for what its state needs now (or not at all), on the
// epoll set of its queue.
void SyncInterest(SocketRecord& r);

// Handles what epoll reported for a socket of `queue`; the notifications to
// post are appended to `notes`.
void OnSocketEvents(SocketRecord& r, uint32_t events, std::vector<SocketNote>& notes);

// Stops watching the socket and forgets its window.
void Detach(SocketRecord& r);

}  // namespace devado::platform::detail
