#include <mutex>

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

// The thread's waits end at the next deadline, which they read each time.
void TimersChangedLocked(Queue*) {}

}  // namespace detail
}  // namespace devado::platform
