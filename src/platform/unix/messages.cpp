/*
 * Puts the public message-loop calls onto the calling thread's queue and hands them to the detail
 * helpers. Getting, posting and waiting create the queue if it is missing; peeking never does, and
 * returns false on a thread without a queue or state. Each post appends under the queue's lock and
 * then signals it, which wakes a thread blocked on its descriptors.
 */
#include <climits>
#include <mutex>

#include "platform/unix/queue.h"
#include "platform/window.h"

namespace devado::platform {

using detail::Queue;
using detail::State;

bool GetNextMessage(Msg& out) {
  Queue* q = detail::CurrentQueue(true);
  State* s = detail::GetState();
  {
    std::lock_guard<std::mutex> lock(q->mu);
    detail::EnsureDescriptorsLocked(q);
  }
  detail::NextMessage(s, q, 0, 0, true, true, out);
  // NextMessage with wait set returns only with a message in out; false here means that message is
  // the quit.
  return out.message != kWmQuit;
}

bool PeekNextMessage(Msg& out, uint32_t first, uint32_t last, bool remove) {
  Queue* q = detail::CurrentQueue(false);
  State* s = detail::StateIfAny();
  if (q == nullptr || s == nullptr) return false;
  return detail::NextMessage(s, q, first, last, remove, false, out);
}

bool PeekWindowMessage(Msg& out, Window window, uint32_t first, uint32_t last, bool remove) {
  // Window 0 would match posts for every window, so it is refused.
  if (window == 0) return false;
  Queue* q = detail::CurrentQueue(false);
  State* s = detail::StateIfAny();
  if (q == nullptr || s == nullptr) return false;
  return detail::NextMessage(s, q, first, last, remove, false, out, window);
}

bool PostOwnThreadMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Queue* q = detail::CurrentQueue(true);
  std::lock_guard<std::mutex> lock(q->mu);
  q->posted.push_back(Msg{0, message, wparam, lparam});
  detail::SignalLocked(q);
  return true;
}

void PostQuitMessage(uintptr_t exit_code) {
  Queue* q = detail::CurrentQueue(true);
  std::lock_guard<std::mutex> lock(q->mu);
  q->posted.push_back(Msg{0, kWmQuit, exit_code, 0});
  detail::SignalLocked(q);
}

int QueueWaitHandle() {
  Queue* q = detail::CurrentQueue(true);
  std::lock_guard<std::mutex> lock(q->mu);
  // Returns -1 when the descriptors cannot be made; external_wait makes later timer changes re-arm
  // the timerfd, so the returned epoll set also wakes for timers.
  if (!detail::EnsureDescriptorsLocked(q)) return -1;
  q->external_wait = true;
  detail::SyncTimerFdLocked(q);
  return q->epoll_fd.load(std::memory_order_relaxed);
}

bool WaitMessage(uint32_t timeout_ms) {
  Queue* q = detail::CurrentQueue(true);
  State* s = detail::GetState();
  {
    std::lock_guard<std::mutex> lock(q->mu);
    detail::EnsureDescriptorsLocked(q);
  }
  detail::QueueUse use(s, q);
  const int64_t deadline = detail::NowNs() + static_cast<int64_t>(timeout_ms) * 1'000'000;
  // The first pass never checks the deadline, so even a zero timeout polls the sockets once before
  // giving up.
  for (bool last_look = false;; last_look = true) {
    detail::HandleSentMessages(s, q);
    if (q->release_pending) return false;
    int64_t next_timer;
    {
      std::lock_guard<std::mutex> lock(q->mu);
      // Posted messages for destroyed windows do not count.
      while (!q->posted.empty() && q->posted.front().window != 0 &&
             !s->windows.Alive(q->posted.front().window)) {
        q->posted.pop_front();
        if (q->polled_posts > 0) --q->polled_posts;
      }
      detail::ResyncLocked(q);
      if (!q->posted.empty()) return true;
      next_timer = q->timers.NextDeadline();
    }
    const int64_t now = detail::NowNs();
    if (next_timer <= now) return true;
    if (last_look && now >= deadline) return false;
    const int64_t until = next_timer < deadline ? next_timer : deadline;
    // Rounded up so the poll never wakes early: 1.2 ms left waits 2 ms.
    const int64_t wait_ms = until <= now ? 0 : (until - now + 999'999) / 1'000'000;
    detail::PollOnce(s, q, wait_ms > INT_MAX ? INT_MAX : static_cast<int>(wait_ms));
  }
}

}  // namespace devado::platform
