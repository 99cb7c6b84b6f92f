/*
 * Timers live in each thread's queue. A TimerId packs three fields: the owning queue's serial in
 * its top kSerialBits bits, the record's generation above the slot bits, and the slot in the
 * lowest kSlotBits bits. StopTimer and DispatchTick therefore find both the queue and the record
 * from the id alone. StartTimer adds a record to the calling thread's queue and resyncs its timer
 * descriptor under the queue's lock. DispatchTick brackets the callback with BeginRun and EndRun.
 * StopTimer reaches another thread's queue through the state's registry.
 */
#include "platform/timer.h"

#include <mutex>
#include <utility>

#include "platform/unix/queue.h"

namespace devado::platform {
namespace detail {
namespace {

constexpr uint32_t kSlotMask = (1u << TimerSet::kSlotBits) - 1;
constexpr uint32_t kGenerationMask = (1u << TimerSet::kGenerationBits) - 1;

uint32_t SerialOf(uint64_t id) { return static_cast<uint32_t>(id >> (64 - kSerialBits)); }

TimerSet::Ref RefOf(uint64_t id) {
  return {static_cast<uint32_t>(id) & kSlotMask,
          static_cast<uint32_t>(id >> TimerSet::kSlotBits) & kGenerationMask};
}

}  // namespace

intptr_t DispatchTick(State* s, uintptr_t id) {
  Queue* q = CurrentQueue(false);
  // A tick runs only on the thread whose queue started the timer; an id carrying another queue's
  // serial is answered with 0 and nothing runs.
  if (q == nullptr || q->serial != SerialOf(id)) return 0;
  const TimerSet::Ref ref = RefOf(id);
  const std::function<void()>* on_tick;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    on_tick = q->timers.BeginRun(ref);
  }
  if (on_tick == nullptr) return 0;
  QueueUse use(s, q);  // ends after `end`, which still needs the queue
  // The record stays in place while its callback runs, even if the callback
  // stops its own timer or starts others.
  struct End {
    Queue* q;
    TimerSet::Ref ref;
    // The function EndRun hands back goes into `dead`, declared before the lock guard, so it is
    // destroyed only after the queue's lock has been released.
    ~End() {
      std::function<void()> dead;
      std::lock_guard<std::mutex> lock(q->mu);
      dead = q->timers.EndRun(ref);
    }
  } end{q, ref};
  (*on_tick)();
  return 0;
}

}  // namespace detail

TimerId StartTimer(uint32_t interval_ms, bool periodic, std::function<void()> on_tick) {
  using detail::Queue;
  Queue* q = detail::CurrentQueue(true);
  detail::TimerSet::Ref ref;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    // When Add refuses the timer, 0 is returned, the one id StopTimer ignores.
    if (!q->timers.Add(detail::NowNs(), interval_ms, periodic, std::move(on_tick), &ref)) return 0;
    detail::SyncTimerFdLocked(q);
  }
  return (static_cast<uint64_t>(q->serial) << (64 - detail::kSerialBits)) |
         (static_cast<uint64_t>(ref.generation) << detail::TimerSet::kSlotBits) | ref.slot;
}

void StopTimer(TimerId id) {
  using detail::Queue;
  if (id == 0) return;
  detail::State* s = detail::StateIfAny();
  if (s == nullptr) return;
  std::function<void()> dead;  // destroyed after the locks are let go
  Queue* own = detail::CurrentQueue(false);
  // A timer of the calling thread's own queue is stopped under that queue's lock alone; any other
  // is found through the state's lock first, keeping the order mu, then a queue's mu.
  if (own != nullptr && own->serial == detail::SerialOf(id)) {
    std::lock_guard<std::mutex> lock(own->mu);
    dead = own->timers.Stop(detail::RefOf(id));
    detail::SyncTimerFdLocked(own);
    return;
  }
  std::lock_guard<std::mutex> lock(s->mu);
  auto it = s->queues.find(detail::SerialOf(id));
  if (it == s->queues.end()) return;
  std::lock_guard<std::mutex> queue_lock(it->second->mu);
  dead = it->second->timers.Stop(detail::RefOf(id));
  detail::SyncTimerFdLocked(it->second);
}

}  // namespace devado::platform
