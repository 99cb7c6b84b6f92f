#include "platform/window.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/common/window_call.h"
#include "platform/fault.h"
#include "platform/unix/queue.h"

namespace devado::platform {
namespace detail {
namespace {

void Unlink(WindowRecord* w) {
  if (w->owner == nullptr) return;
  if (w->prev != nullptr) {
    w->prev->next = w->next;
  } else {
    w->owner->windows = w->next;
  }
  if (w->next != nullptr) w->next->prev = w->prev;
  w->prev = w->next = nullptr;
}

// Answers (with 0) the messages that other threads sent to a window that is
// being destroyed and that its thread has not taken yet.
void AnswerQueuedSends(Queue* owner, Window window) {
  std::lock_guard<std::mutex> lock(owner->mu);
  for (auto it = owner->sent.begin(); it != owner->sent.end();) {
    if ((*it)->msg.window != window) {
      ++it;
      continue;
    }
    (*it)->stage = SentMessage::Stage::kDone;
    if ((*it)->waiter != nullptr) (*it)->waiter->cv.notify_all();
    it = owner->sent.erase(it);
    owner->sent_count.fetch_sub(1, std::memory_order_acq_rel);
  }
  ResyncLocked(owner);
}

// Sends across threads: queues the message for the owner and waits for its
// answer, handling meanwhile what other threads send to this one.
bool SendAcross(State* s, Queue* self, Window window, const Msg& msg,
                std::optional<std::chrono::steady_clock::time_point> deadline, intptr_t* result) {
  // Not make_shared: its type tag is a "unique" symbol, which would keep the
  // library that holds this code from ever being unloaded.
  std::shared_ptr<SentMessage> m(new SentMessage);
  m->msg = msg;
  m->waiter = self;
  QueueUse use(s, self);
  FlushOutgoing(s, self);  // nothing held back while this thread waits
  std::unique_lock<std::mutex> lock(s->mu);
  WindowRecord* w = s->windows.Find(window);
  if (w == nullptr || w->owner == nullptr) return false;
  Queue* target = w->owner;
  m->target = target;
  {
    std::lock_guard<std::mutex> queue_lock(target->mu);
    target->sent.push_back(m);
    target->sent_count.fetch_add(1, std::memory_order_acq_rel);
    SignalLocked(target);
  }
  target->cv.notify_all();  // the owner may itself wait in a send
  self->blocked.fetch_add(1, std::memory_order_acq_rel);
  struct Unblock {
    Queue* q;
    ~Unblock() { q->blocked.fetch_sub(1, std::memory_order_acq_rel); }
  } unblock{self};
  for (;;) {
    if (m->stage == SentMessage::Stage::kDone) {
      *result = m->result;
      return m->delivered;
    }
    if (self->sent_count.load(std::memory_order_acquire) > 0) {
      lock.unlock();
      HandleSentMessages(s, self);
      lock.lock();
      continue;
    }
    if (!deadline) {
      self->cv.wait(lock);
      continue;
    }
    if (self->cv.wait_until(lock, *deadline) != std::cv_status::timeout) continue;
    if (m->stage == SentMessage::Stage::kDone) continue;
    // Gives up: a message not yet taken is withdrawn; one already running
    // finishes without anyone to answer.
    if (m->stage == SentMessage::Stage::kQueued) {
      std::lock_guard<std::mutex> queue_lock(target->mu);
      for (auto it = target->sent.begin(); it != target->sent.end(); ++it) {
        if (it->get() == m.get()) {
          target->sent.erase(it);
          target->sent_count.fetch_sub(1, std::memory_order_acq_rel);
          break;
        }
      }
      ResyncLocked(target);
    }
    m->waiter = nullptr;
    return false;
  }
}

bool Send(Window window, uint32_t message, uintptr_t wparam, intptr_t lparam,
          std::optional<std::chrono::steady_clock::time_point> deadline, intptr_t* result) {
  *result = 0;
  State* s = StateIfAny();
  if (s == nullptr || !s->windows.Alive(window)) return false;
  Queue* self = CurrentQueue(true);
  const Msg msg{window, message, wparam, lparam};
  bool own;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    WindowRecord* w = s->windows.Find(window);
    if (w == nullptr) return false;
    own = w->owner == self;
  }
  if (own) {
    bool delivered = false;
    *result = CallWindowProc(s, msg, &delivered);
    return delivered;
  }
  return SendAcross(s, self, window, msg, deadline, result);
}

}  // namespace

intptr_t CallWindowProc(State* s, const Msg& msg, bool* delivered) {
  *delivered = false;
  Queue* self = CurrentQueue(false);
  WindowRecord* w;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    w = s->windows.Find(msg.window);
    if (w == nullptr || self == nullptr || w->owner != self) return 0;
    ++w->calls;
  }
  QueueUse use(s, self);  // ends after the call, which still needs the record
  *delivered = true;
  return RunCountedCall(s->mu, w, msg, [](WindowRecord* r) {
    if (r->calls != 0 || !r->destroyed) return false;
    if (r->destroy_waiter == nullptr) return true;
    r->destroy_waiter->cv.notify_all();
    return false;
  });
}

}  // namespace detail

using detail::Queue;
using detail::State;
using detail::WindowRecord;

Window CreateHiddenWindow(WindowProc proc) {
  if (InjectFault(FaultSite::kWindowCreate)) return 0;
  Queue* q = detail::CurrentQueue(true);
  State* s = detail::GetState();
  auto* w = new WindowRecord;
  w->owner = q;
  w->proc = std::move(proc);
  {
    std::lock_guard<std::mutex> lock(s->mu);
    w->handle = s->windows.Insert(w);
    if (w->handle != 0) {
      w->next = q->windows;
      if (q->windows != nullptr) q->windows->prev = w;
      q->windows = w;
      return w->handle;
    }
  }
  delete w;
  return 0;
}

bool DestroyHiddenWindow(Window window) {
  State* s = detail::StateIfAny();
  if (s == nullptr || !s->windows.Alive(window)) return false;
  Queue* self = detail::CurrentQueue(true);
  detail::QueueUse use(s, self);
  detail::FlushOutgoing(s, self);  // a wait below must not hold them back
  std::unique_lock<std::mutex> lock(s->mu);
  WindowRecord* w = s->windows.Find(window);
  if (w == nullptr) return false;
  s->windows.Remove(window);
  detail::Unlink(w);
  w->destroyed = true;
  if (w->owner != nullptr) detail::AnswerQueuedSends(w->owner, window);
  if (w->calls > 0) {
    // Its own thread is inside the procedure (perhaps this very call): the
    // last call to return frees it.
    if (w->owner == self) return true;
    // Another thread's call: wait until it has returned, serving meanwhile
    // the messages sent to this thread (the procedure may be sending one).
    w->destroy_waiter = self;
    self->blocked.fetch_add(1, std::memory_order_acq_rel);
    while (w->calls > 0) {
      if (self->sent_count.load(std::memory_order_acquire) > 0) {
        lock.unlock();
        detail::HandleSentMessages(s, self);
        lock.lock();
        continue;
      }
      self->cv.wait(lock);
    }
    self->blocked.fetch_sub(1, std::memory_order_acq_rel);
  }
  lock.unlock();
  delete w;  // before `use` ends: the queue may go with it
  return true;
}

bool IsWindow(Window window) {
  State* s = detail::StateIfAny();
  return s != nullptr && s->windows.Alive(window);
}

bool PostWindowMessage(Window window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  State* s = detail::StateIfAny();
  if (s == nullptr) return false;
  Queue* self = detail::CurrentQueue(false);
  std::lock_guard<std::mutex> lock(s->mu);
  WindowRecord* w = s->windows.Find(window);
  if (w == nullptr || w->owner == nullptr) return false;
  if (self != nullptr && self->batch_posts && w->owner != self) {
    self->outgoing.push_back(Msg{window, message, wparam, lparam});
    return true;
  }
  std::lock_guard<std::mutex> queue_lock(w->owner->mu);
  w->owner->posted.push_back(Msg{window, message, wparam, lparam});
  detail::SignalLocked(w->owner);
  return true;
}

void BatchPostsToOtherThreads(bool on) {
  Queue* q = detail::CurrentQueue(true);
  q->batch_posts = on;
  if (!on) detail::FlushOutgoing(detail::GetState(), q);
}

intptr_t SendWindowMessage(Window window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  intptr_t result;
  detail::Send(window, message, wparam, lparam, std::nullopt, &result);
  return result;
}

bool SendWindowMessageTimeout(Window window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                              uint32_t timeout_ms, intptr_t* result) {
  intptr_t value;
  const bool handled = detail::Send(
      window, message, wparam, lparam,
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms), &value);
  if (result != nullptr) *result = value;
  return handled;
}

intptr_t DeliverMessage(const Msg& msg) {
  State* s = detail::StateIfAny();
  if (s == nullptr) return 0;
  if (msg.window == 0)
    return msg.message == kWmTimer ? detail::DispatchTick(s, static_cast<TimerId>(msg.wparam)) : 0;
  bool delivered;
  return detail::CallWindowProc(s, msg, &delivered);
}

intptr_t DefaultWindowProc(const Msg&) { return 0; }

}  // namespace devado::platform
