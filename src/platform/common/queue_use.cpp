#include "platform/common/backend_shared.h"
#include "platform/common/backend_types.h"
#include "platform/window.h"

namespace devado::platform::detail {

void RegisterQueue(State* s, Queue* q) {
  std::lock_guard<std::mutex> lock(s->mu);
  // The serial goes into every timer id of the queue: it must fit there.
  const uint32_t mask = (1u << kSerialBits) - 1;
  do {
    s->last_serial = (s->last_serial + 1) & mask;
  } while (s->last_serial == 0 || s->queues.count(s->last_serial) != 0);
  q->serial = s->last_serial;
  s->queues.emplace(q->serial, q);
}

bool IsRegistered(State* s, const Queue* q) {
  // By address alone: a queue released meanwhile is not to be read.
  std::lock_guard<std::mutex> lock(s->mu);
  for (const auto& entry : s->queues) {
    if (entry.second == q) return true;
  }
  return false;
}

QueueUse::QueueUse(State* s, Queue* q) : s_(s), q_(q) { ++q_->depth; }

QueueUse::~QueueUse() {
  if (--q_->depth == 0 && q_->release_pending) ReleaseQueue(s_, q_, true);
}

}  // namespace devado::platform::detail

namespace devado::platform {

void ReleaseThreadQueue() {
  detail::Queue* q = detail::CurrentQueue(false);
  detail::State* s = detail::StateIfAny();
  if (q == nullptr || s == nullptr) return;
  if (q->depth > 0) {
    q->release_pending = true;  // called back from inside the layer
    return;
  }
  detail::ReleaseQueue(s, q, true);
}

}  // namespace devado::platform
