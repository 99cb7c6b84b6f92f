#include "platform/timer.h"

#include <functional>
#include <mutex>
#include <utility>

#include "platform/common/backend_shared.h"
#include "platform/common/backend_types.h"
#include "platform/fault.h"

namespace devado::platform {
namespace detail {

intptr_t DispatchTick(State* s, TimerId id) {
  Queue* q = CurrentQueue(false);
  if (q == nullptr || q->serial != SerialOf(id)) return 0;
  QueueUse use(s, q);  // a callback that releases the queue frees it only after the run
  RunTimer(q->timers, q->mu, RefOf(id));
  return 0;
}

}  // namespace detail

// One set of deadlines per thread rather than a system timer each: the
// thread's waits end at the earliest deadline.
TimerId StartTimer(uint32_t interval_ms, bool periodic, std::function<void()> on_tick) {
  if (InjectFault(FaultSite::kTimerStart)) return 0;
  detail::Queue* q = detail::CurrentQueue(true);
  detail::TimerSet::Ref ref;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (!q->timers.Add(detail::NowNs(), interval_ms, periodic, std::move(on_tick), &ref)) return 0;
    detail::TimersChangedLocked(q);
  }
  return detail::IdOf(q->serial, ref);
}

bool RestartTimer(TimerId id) {
  if (id == 0) return false;
  detail::Queue* q = detail::CurrentQueue(false);
  if (q == nullptr || q->serial != detail::SerialOf(id)) return false;
  std::lock_guard<std::mutex> lock(q->mu);
  bool moved = false;
  if (!q->timers.Restart(detail::RefOf(id), detail::NowNs(), &moved)) return false;
  // A deadline that did not move needs no new wait.
  if (moved) detail::TimersChangedLocked(q);
  return true;
}

void StopTimer(TimerId id) {
  if (id == 0) return;
  detail::State* s = detail::StateIfAny();
  if (s == nullptr) return;
  std::function<void()> dead;  // destroyed after the locks are let go
  detail::Queue* own = detail::CurrentQueue(false);
  if (own != nullptr && own->serial == detail::SerialOf(id)) {
    std::lock_guard<std::mutex> lock(own->mu);
    dead = own->timers.Stop(detail::RefOf(id));
    detail::TimersChangedLocked(own);
    return;
  }
  std::lock_guard<std::mutex> lock(s->mu);
  auto it = s->queues.find(detail::SerialOf(id));
  if (it == s->queues.end()) return;
  std::lock_guard<std::mutex> queue_lock(it->second->mu);
  dead = it->second->timers.Stop(detail::RefOf(id));
  detail::TimersChangedLocked(it->second);
}

}  // namespace devado::platform
