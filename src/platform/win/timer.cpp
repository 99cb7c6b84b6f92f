#include "platform/timer.h"

#include <climits>
#include <mutex>
#include <utility>

#include "platform/fault.h"
#include "platform/win/queue.h"

namespace devado::platform {
namespace detail {

bool TakeTick(Queue* q, bool remove, Msg& out, DWORD* wait_ms) {
  *wait_ms = INFINITE;
  std::lock_guard<std::mutex> lock(q->mu);
  if (q->timers.Empty()) return false;
  TimerSet::Ref ref;
  bool took = q->timers.TakeDue(remove, &ref);
  if (!took) {
    const int64_t now = NowNs();
    const int64_t next = q->timers.NextDeadline();
    if (next > now) {
      const int64_t ms = (next - now + 999'999) / 1'000'000;  // never wake early
      *wait_ms = ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
      return false;
    }
    q->timers.BeginRound(now);
    took = q->timers.TakeDue(remove, &ref);
  }
  if (took) out = TickMessage(IdOf(q->serial, ref));
  return took;
}

intptr_t DispatchTick(State* s, const Msg& msg) {
  const TimerId id = TickId(msg);
  Queue* q = CurrentQueue(false);
  if (q == nullptr || q->serial != SerialOf(id)) return 0;
  QueueUse use(s, q);  // a callback that releases the queue frees it only after the run
  RunTimer(q->timers, q->mu, RefOf(id));
  return 0;
}

}  // namespace detail

// One heap of deadlines per thread rather than a system timer each: the
// thread's waits end at the earliest deadline.
TimerId StartTimer(uint32_t interval_ms, bool periodic, std::function<void()> on_tick) {
  if (InjectFault(FaultSite::kTimerStart)) return 0;
  detail::Queue* q = detail::CurrentQueue(true);
  detail::TimerSet::Ref ref;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (!q->timers.Add(detail::NowNs(), interval_ms, periodic, std::move(on_tick), &ref)) return 0;
  }
  return detail::IdOf(q->serial, ref);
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
    return;
  }
  std::lock_guard<std::mutex> lock(s->mu);
  auto it = s->queues.find(detail::SerialOf(id));
  if (it == s->queues.end()) return;
  std::lock_guard<std::mutex> queue_lock(it->second->mu);
  dead = it->second->timers.Stop(detail::RefOf(id));
}

}  // namespace devado::platform
