// The message queue of one thread: posted messages, messages sent from other
// threads, the thread's timers and, through an epoll set, the sockets
// selected onto its windows. Other threads wake the owner through an eventfd
// in that set; a timerfd in it follows the next timer deadline once a host
// waits on the set itself (QueueWaitHandle).
//
// A thread that only sends to other threads gets a light queue without
// descriptors: it waits on the condition variable alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/common/timer_set.h"
#include "platform/unix/socket_table.h"
#include "platform/unix/state.h"
#include "platform/unix/window_record.h"
#include "platform/window.h"

namespace devado::platform::detail {

// A message sent from another thread. Its stage, result and waiter are
// guarded by the state's lock; the queue's list of them by the queue's lock.
struct SentMessage {
  enum class Stage { kQueued, kRunning, kDone };
  Msg msg;
  Stage stage = Stage::kQueued;
  intptr_t result = 0;
  bool delivered = false;
  Queue* waiter = nullptr;  // the sender's queue; null once it gave up
  Queue* target = nullptr;
};

struct Queue {
  uint32_t serial = 0;

  // Guarded by the state's lock.
  std::condition_variable cv;  // sends arriving or answered, windows freed
  WindowRecord* windows = nullptr;

  std::mutex mu;  // guards what follows, up to the atomics
  std::deque<Msg> posted;
  // How many of the posted messages at the front were waiting when the
  // sockets were last looked at. Socket notifications found by the next look
  // go after them and before the messages posted since, so that sockets are
  // served in turn with posted messages, as when the system posts both.
  size_t polled_posts = 0;
  std::deque<std::shared_ptr<SentMessage>> sent;
  TimerSet timers;
  bool signalled = false;      // the eventfd is readable
  bool external_wait = false;  // a host polls the epoll set: keep the timerfd armed
  int64_t timer_fd_deadline = 0;

  std::atomic<int> sent_count{0};
  std::atomic<int> epoll_fd{-1};
  std::atomic<int> event_fd{-1};
  std::atomic<int> timer_fd{-1};
  std::atomic<int> watched_sockets{0};
  std::atomic<int> blocked{0};  // the owner is waiting inside this layer

  // The owner's own: its scratch space, and how deep it is inside the layer
  // with this queue in use (a release asked for meanwhile waits for the end).
  std::vector<SocketNote> notes;
  bool batch_posts = false;
  std::vector<Msg> outgoing;  // posts to other threads' windows, in order
  int depth = 0;
  bool release_pending = false;
};

// Makes the queue's descriptors; false when the system has none to give.
// Needs the queue's lock.
bool EnsureDescriptorsLocked(Queue* q);
// Keep the eventfd readable exactly while messages wait, and the timerfd at
// the next deadline. Need the queue's lock.
void SignalLocked(Queue* q);
void ResyncLocked(Queue* q);
void SyncTimerFdLocked(Queue* q);

// Hands the posts the owner held back to their windows' queues: one lock
// and one wake-up per receiving queue. Posts to windows destroyed meanwhile
// are dropped, as they would have been on arrival. Called by the owner, with
// no lock held.
void FlushOutgoing(State* s, Queue* q);

// Handles the messages that other threads have sent to the queue's windows.
void HandleSentMessages(State* s, Queue* q);

// Waits up to timeout_ms (-1: without limit) for the queue's descriptors and
// turns socket readiness into posted notifications: all the sockets that are
// ready, however many.
void PollOnce(State* s, Queue* q, int timeout_ms);

// The next message in [first, last] (both 0: any): sent messages are handled
// first, then posted messages come, then due timer ticks. Waits when `wait`.
// With `window`, only that window's posted messages count (no thread
// messages, no ticks).
bool NextMessage(State* s, Queue* q, uint32_t first, uint32_t last, bool remove, bool wait,
                 Msg& out, Window window = 0);

// The thread-exit hook of the state's key.
void ReleaseExitingThread(void* queue);

}  // namespace devado::platform::detail
