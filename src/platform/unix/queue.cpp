#include "platform/unix/queue.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <thread>
#include <utility>

namespace devado::platform::detail {
namespace {

// Plain pointers only: a thread_local with a destructor would pin the
// library in memory. The epoch tells a pointer of a released state.
thread_local Queue* t_queue = nullptr;
thread_local uint64_t t_epoch = 0;

// epoll tags: sockets carry their (nonzero) generation in the high half.
constexpr uint64_t kWakeTag = 0;
constexpr uint64_t kTimerTag = 1;
constexpr int kMaxEvents = 256;
constexpr int kFallbackWaitMs = 5;

bool InRange(uint32_t message, uint32_t first, uint32_t last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

int MsUntil(int64_t deadline, int64_t now) {
  const int64_t ms = (deadline - now + 999'999) / 1'000'000;  // never wake early
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void Notify(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void Drain(int fd) {
  uint64_t count;
  [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
}

// Removes the posted message at `it`, keeping count of those that were
// there at the last look at the sockets.
std::deque<Msg>::iterator ErasePosted(Queue* q, std::deque<Msg>::iterator it) {
  if (static_cast<size_t>(it - q->posted.begin()) < q->polled_posts) --q->polled_posts;
  return q->posted.erase(it);
}

// Takes the first posted message in range (of `window` alone unless it is
// 0); messages for windows destroyed since they were posted are dropped on
// the way.
bool TakePosted(State* s, Queue* q, uint32_t first, uint32_t last, bool remove, Window window,
                Msg& out) {
  bool dropped = false;
  for (auto it = q->posted.begin(); it != q->posted.end();) {
    if (it->window != 0 && !s->windows.Alive(it->window)) {
      it = ErasePosted(q, it);
      dropped = true;
      continue;
    }
    if (InRange(it->message, first, last) && (window == 0 || it->window == window)) {
      out = *it;
      if (remove) {
        ErasePosted(q, it);
        ResyncLocked(q);
      }
      return true;
    }
    ++it;
  }
  if (dropped) ResyncLocked(q);
  return false;
}

// True when the messages at the front were all posted after the sockets were
// last looked at: the sockets' news comes first.
bool SocketsDue(Queue* q) {
  return q->polled_posts == 0 && !q->posted.empty() &&
         q->watched_sockets.load(std::memory_order_acquire) > 0;
}

Msg TickMessage(uint32_t serial, TimerSet::Ref ref) {
  return Msg{0, kWmTimer, static_cast<uintptr_t>(IdOf(serial, ref)), 0};
}

}  // namespace

Queue* CurrentQueue(bool create) {
  if (t_queue != nullptr && t_epoch == CurrentEpoch()) return t_queue;
  t_queue = nullptr;
  if (!create) return nullptr;
  State* s = GetState();
  auto* q = new Queue;
  RegisterQueue(s, q);
  t_epoch = s->epoch;
  if (s->has_key) pthread_setspecific(s->thread_key, q);
  t_queue = q;
  return q;
}

bool EnsureDescriptorsLocked(Queue* q) {
  if (q->epoll_fd.load(std::memory_order_relaxed) >= 0) return true;
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  const int ev = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const int tf = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.u64 = kWakeTag;
  epoll_event timer{};
  timer.events = EPOLLIN;
  timer.data.u64 = kTimerTag;
  if (ep < 0 || ev < 0 || tf < 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, ev, &wake) != 0 ||
      ::epoll_ctl(ep, EPOLL_CTL_ADD, tf, &timer) != 0) {
    for (int fd : {ep, ev, tf}) {
      if (fd >= 0) ::close(fd);
    }
    return false;
  }
  q->event_fd.store(ev, std::memory_order_release);
  q->timer_fd.store(tf, std::memory_order_release);
  q->epoll_fd.store(ep, std::memory_order_release);
  if (q->signalled) Notify(ev);
  return true;
}

void SignalLocked(Queue* q) {
  if (q->signalled) return;
  q->signalled = true;
  const int ev = q->event_fd.load(std::memory_order_relaxed);
  if (ev >= 0) Notify(ev);
}

// Once a host waits on the epoll set, the timerfd follows the deadlines.
void TimersChangedLocked(Queue* q) { SyncTimerFdLocked(q); }

void ResyncLocked(Queue* q) {
  const bool waiting = !q->posted.empty() || !q->sent.empty();
  if (waiting == q->signalled) return;
  q->signalled = waiting;
  const int ev = q->event_fd.load(std::memory_order_relaxed);
  if (ev < 0) return;
  if (waiting) {
    Notify(ev);
  } else {
    Drain(ev);
  }
}

void SyncTimerFdLocked(Queue* q) {
  const int tf = q->timer_fd.load(std::memory_order_relaxed);
  if (!q->external_wait || tf < 0) return;
  const int64_t next = q->timers.Empty() ? 0 : q->timers.NextDeadline();
  if (next == q->timer_fd_deadline) return;
  itimerspec spec{};  // all zero disarms
  if (next != 0) {
    spec.it_value.tv_sec = static_cast<time_t>(next / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(next % 1'000'000'000);
  }
  ::timerfd_settime(tf, TFD_TIMER_ABSTIME, &spec, nullptr);
  q->timer_fd_deadline = next;
}

void FlushOutgoing(State* s, Queue* q) {
  if (q->outgoing.empty()) return;
  std::lock_guard<std::mutex> lock(s->mu);
  Queue* target = nullptr;
  std::unique_lock<std::mutex> target_lock;
  for (const Msg& m : q->outgoing) {
    WindowRecord* w = s->windows.Find(m.window);
    if (w == nullptr || w->owner == nullptr) continue;
    if (w->owner != target) {
      // One queue's lock at a time: two held at once would order them.
      if (target != nullptr) {
        SignalLocked(target);
        target_lock.unlock();
      }
      target = w->owner;
      target_lock = std::unique_lock<std::mutex>(target->mu);
    }
    target->posted.push_back(m);
  }
  if (target != nullptr) SignalLocked(target);
  q->outgoing.clear();
}

void HandleSentMessages(State* s, Queue* q) {
  while (q->sent_count.load(std::memory_order_acquire) > 0) {
    std::shared_ptr<SentMessage> m;
    {
      std::lock_guard<std::mutex> lock(s->mu);
      std::lock_guard<std::mutex> queue_lock(q->mu);
      if (q->sent.empty()) return;
      m = std::move(q->sent.front());
      q->sent.pop_front();
      q->sent_count.fetch_sub(1, std::memory_order_acq_rel);
      ResyncLocked(q);
      m->stage = SentMessage::Stage::kRunning;
    }
    // Answers the sender also when the procedure throws.
    struct Answer {
      State* s;
      SentMessage* m;
      intptr_t result = 0;
      bool delivered = false;
      ~Answer() {
        std::lock_guard<std::mutex> lock(s->mu);
        m->result = result;
        m->delivered = delivered;
        m->stage = SentMessage::Stage::kDone;
        if (m->waiter != nullptr) m->waiter->cv.notify_all();
      }
    } answer{s, m.get()};
    answer.result = CallWindowProc(s, m->msg, &answer.delivered);
  }
}

void PollOnce(State* s, Queue* q, int timeout_ms) {
  // A look at the sockets ends a batch of posts.
  FlushOutgoing(s, q);
  const int ep = q->epoll_fd.load(std::memory_order_acquire);
  if (ep < 0) {
    // No descriptors to be had: look again shortly.
    if (timeout_ms != 0) {
      const int ms = timeout_ms < 0 || timeout_ms > kFallbackWaitMs ? kFallbackWaitMs : timeout_ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return;
  }
  epoll_event events[kMaxEvents];
  bool timer_fired = false;
  std::vector<SocketNote>& notes = q->notes;
  notes.clear();
  for (int wait_ms = timeout_ms;; wait_ms = 0) {
    if (wait_ms != 0) q->blocked.fetch_add(1, std::memory_order_acq_rel);
    const int n = ::epoll_wait(ep, events, kMaxEvents, wait_ms);
    if (wait_ms != 0) q->blocked.fetch_sub(1, std::memory_order_acq_rel);
    for (int i = 0; i < n; ++i) {
      const uint64_t tag = events[i].data.u64;
      if (tag == kWakeTag) continue;  // the queue's own state says what waits
      if (tag == kTimerTag) {
        timer_fired = true;
        continue;
      }
      std::lock_guard<std::mutex> lock(s->socket_mu);
      SocketRecord* r = s->sockets.Find(static_cast<Socket>(tag & 0xFFFFFFFFu));
      if (r == nullptr || r->generation != (tag >> 32) || r->queue != q) continue;
      OnSocketEvents(*r, events[i].events, notes);
    }
    // A full batch may leave more sockets ready; those just noted are no
    // longer watched for what they reported, so the next look finds others.
    if (n < kMaxEvents) break;
  }
  std::lock_guard<std::mutex> lock(q->mu);
  auto at =
      q->posted.begin() + static_cast<std::ptrdiff_t>(std::min(q->polled_posts, q->posted.size()));
  for (const SocketNote& note : notes) {
    const intptr_t lparam = static_cast<intptr_t>((static_cast<uint32_t>(note.error) << 16) |
                                                  (static_cast<uint32_t>(note.event) & 0xFFFF));
    at = q->posted.insert(
        at, Msg{note.window, note.message, static_cast<uintptr_t>(note.socket), lparam});
    ++at;
  }
  q->polled_posts = q->posted.size();
  if (!notes.empty()) SignalLocked(q);
  if (timer_fired) {
    Drain(q->timer_fd.load(std::memory_order_relaxed));
    q->timer_fd_deadline = 0;
    SyncTimerFdLocked(q);
  }
}

bool NextMessage(State* s, Queue* q, uint32_t first, uint32_t last, bool remove, bool wait,
                 Msg& out, Window window) {
  QueueUse use(s, q);
  bool polled = false;  // socket readiness has been looked at in this call
  for (;;) {
    HandleSentMessages(s, q);
    if (q->release_pending) {
      // A procedure released the queue: its loop has nothing more to wait for.
      out = Msg{0, kWmQuit, 0, 0};
      return wait;
    }
    int timeout_ms = -1;
    bool poll_now = false;
    {
      std::lock_guard<std::mutex> lock(q->mu);
      poll_now = !polled && SocketsDue(q);
      if (!poll_now && TakePosted(s, q, first, last, remove, window, out)) return true;
      if (!poll_now && window == 0 && InRange(kWmTimer, first, last) && !q->timers.Empty()) {
        TimerSet::Ref ref;
        bool took = q->timers.TakeDue(remove, &ref);
        if (!took) {
          const int64_t now = NowNs();
          if (q->timers.NextDeadline() > now) {
            timeout_ms = MsUntil(q->timers.NextDeadline(), now);
          } else if (!polled && q->watched_sockets.load(std::memory_order_acquire) > 0) {
            poll_now = true;  // a new round of ticks waits for the sockets' news
          } else {
            q->timers.BeginRound(now);
            took = q->timers.TakeDue(remove, &ref);
          }
        }
        if (took) {
          out = TickMessage(q->serial, ref);
          SyncTimerFdLocked(q);
          return true;
        }
      }
    }
    if (poll_now || (!wait && !polled && q->watched_sockets.load(std::memory_order_acquire) > 0)) {
      PollOnce(s, q, 0);
      polled = true;
      continue;
    }
    if (!wait) {
      FlushOutgoing(s, q);  // a caller that finds nothing ends a batch too
      return false;
    }
    PollOnce(s, q, timeout_ms);
    polled = true;
  }
}

// With the queue go its windows and timers; its sockets are detached.
void ReleaseQueue(State* s, Queue* q, bool own_thread) {
  if (own_thread) FlushOutgoing(s, q);
  std::vector<WindowRecord*> windows;
  std::vector<std::function<void()>> timers;
  std::deque<Msg> posted;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    for (WindowRecord* w = q->windows; w != nullptr;) {
      WindowRecord* next = w->next;
      s->windows.Remove(w->handle);
      w->destroyed = true;
      w->owner = nullptr;
      w->prev = w->next = nullptr;
      // A window whose procedure is still running is freed when it returns.
      if (w->calls == 0) windows.push_back(w);
      w = next;
    }
    q->windows = nullptr;
    {
      std::lock_guard<std::mutex> socket_lock(s->socket_mu);
      s->sockets.ForEach([q](SocketRecord& r) {
        if (r.queue == q) Detach(r);
      });
    }
    std::lock_guard<std::mutex> queue_lock(q->mu);
    for (auto& m : q->sent) {
      m->stage = SentMessage::Stage::kDone;
      if (m->waiter != nullptr) m->waiter->cv.notify_all();
    }
    q->sent.clear();
    q->sent_count.store(0, std::memory_order_release);
    posted.swap(q->posted);
    q->polled_posts = 0;
    timers = q->timers.Clear();
    s->queues.erase(q->serial);
  }
  if (own_thread) {
    if (s->has_key) pthread_setspecific(s->thread_key, nullptr);
    t_queue = nullptr;
  }
  for (const auto& fd : {&q->epoll_fd, &q->event_fd, &q->timer_fd}) {
    const int value = fd->load(std::memory_order_relaxed);
    if (value >= 0) ::close(value);
  }
  delete q;
  for (WindowRecord* w : windows) delete w;
}

void ReleaseExitingThread(void* queue) {
  State* s = StateIfAny();
  if (s == nullptr) return;
  auto* q = static_cast<Queue*>(queue);
  if (IsRegistered(s, q)) ReleaseQueue(s, q, true);
}

}  // namespace devado::platform::detail
