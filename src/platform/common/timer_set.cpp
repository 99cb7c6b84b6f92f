#include "platform/common/timer_set.h"

#include <utility>

namespace devado::platform::detail {

namespace {

constexpr int64_t kNsPerMs = 1'000'000;

// A deadline at least `interval` after `from`, put on a grid of 1/64 of the
// interval: timers of the same interval started at different moments then
// fall due together, so that a thread with thousands of one-second
// countdowns wakes up at most 64 times a second rather than once for each.
// A tick is at most 1/64 of its interval late, never early, and as the
// interval is a whole number of grid steps the rhythm does not drift.
int64_t DueAfter(int64_t from, uint32_t interval_ms) {
  const int64_t interval = interval_ms * kNsPerMs;
  const int64_t grid = interval / 64;
  const int64_t due = from + interval;
  if (grid <= 1) return due;
  return (due + grid - 1) / grid * grid;
}

}  // namespace

bool TimerSet::Add(int64_t now_ns, uint32_t interval_ms, bool periodic,
                   std::function<void()> on_tick, Ref* ref) {
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    if (records_.size() >= (1u << kSlotBits)) return false;
    slot = static_cast<uint32_t>(records_.size());
    records_.emplace_back();
  }
  Record& r = records_[slot];
  r.on_tick = std::move(on_tick);
  r.interval_ms = interval_ms;
  r.generation = (r.generation + 1) & ((1u << kGenerationBits) - 1);
  r.running = 0;
  r.taken = 0;
  r.dropped = 0;
  r.in_use = true;
  r.periodic = periodic;
  r.stopped = false;
  Push({DueAfter(now_ns, interval_ms), next_seq_++, slot});
  *ref = {slot, r.generation};
  return true;
}

TimerSet::Record* TimerSet::Find(Ref ref) {
  if (ref.slot >= records_.size()) return nullptr;
  Record& r = records_[ref.slot];
  return (r.in_use && r.generation == ref.generation) ? &r : nullptr;
}

std::function<void()> TimerSet::Stop(Ref ref) {
  Record* r = Find(ref);
  if (r == nullptr || r->stopped) return {};
  r->stopped = true;
  if (r->heap_pos != kNotInHeap) Erase(r->heap_pos);
  if (r->running > 0) return {};
  return Free(ref.slot);
}

bool TimerSet::Restart(Ref ref, int64_t now_ns, bool* moved) {
  *moved = false;
  Record* r = Find(ref);
  if (r == nullptr || r->stopped || (!r->periodic && r->heap_pos == kNotInHeap)) return false;
  r->dropped = r->taken;
  const int64_t due = DueAfter(now_ns, r->interval_ms);
  // On the grid most restarts within a step leave the deadline where it is.
  if (r->heap_pos != kNotInHeap && heap_[r->heap_pos].deadline == due) return true;
  if (r->heap_pos != kNotInHeap) Erase(r->heap_pos);
  Push({due, next_seq_++, ref.slot});
  *moved = true;
  return true;
}

std::function<void()> TimerSet::Free(uint32_t slot) {
  Record& r = records_[slot];
  std::function<void()> dead = std::move(r.on_tick);
  r.on_tick = nullptr;
  r.in_use = false;
  free_.push_back(slot);
  return dead;
}

void TimerSet::BeginRound(int64_t now_ns) {
  round_now_ = now_ns;
  round_seq_ = next_seq_;
}

bool TimerSet::TakeDue(bool remove, Ref* ref) {
  if (heap_.empty()) return false;
  const Entry top = heap_.front();
  if (top.deadline > round_now_ || top.seq >= round_seq_) return false;
  Record& r = records_[top.slot];
  *ref = {top.slot, r.generation};
  if (!remove) return true;
  ++r.taken;
  if (r.periodic) {
    // The next tick keeps to the timer's rhythm; a loop that fell behind gets
    // one tick for the missed ones, not a burst.
    int64_t next = DueAfter(top.deadline, r.interval_ms);
    if (next <= round_now_) next = DueAfter(round_now_, r.interval_ms);
    Place(0, {next, next_seq_++, top.slot});
    SiftDown(0);
  } else {
    Erase(0);
  }
  return true;
}

const std::function<void()>* TimerSet::BeginRun(Ref ref) {
  Record* r = Find(ref);
  if (r == nullptr) return nullptr;
  if (r->taken > 0) --r->taken;
  if (r->dropped > 0) {
    --r->dropped;
    return nullptr;
  }
  if (r->stopped) return nullptr;
  // A one-shot timer ends with its tick; stopping it from its callback is
  // then a no-op.
  if (!r->periodic) {
    if (r->heap_pos != kNotInHeap) return nullptr;  // its tick was not taken
    r->stopped = true;
  }
  ++r->running;
  return &r->on_tick;
}

std::function<void()> TimerSet::EndRun(Ref ref) {
  Record* r = Find(ref);
  if (r == nullptr || r->running == 0) return {};  // no run began
  if (--r->running > 0 || !r->stopped) return {};
  return Free(ref.slot);
}

std::vector<std::function<void()>> TimerSet::Clear() {
  std::vector<std::function<void()>> dead;
  dead.reserve(records_.size());
  for (Record& r : records_) {
    if (r.on_tick) dead.push_back(std::move(r.on_tick));
  }
  records_.clear();
  free_.clear();
  heap_.clear();
  return dead;
}

void TimerSet::Place(uint32_t pos, const Entry& entry) {
  heap_[pos] = entry;
  records_[entry.slot].heap_pos = pos;
}

void TimerSet::SiftUp(uint32_t pos) {
  const Entry entry = heap_[pos];
  while (pos > 0) {
    const uint32_t parent = (pos - 1) / 2;
    if (!Before(entry, heap_[parent])) break;
    Place(pos, heap_[parent]);
    pos = parent;
  }
  Place(pos, entry);
}

void TimerSet::SiftDown(uint32_t pos) {
  const Entry entry = heap_[pos];
  const uint32_t n = static_cast<uint32_t>(heap_.size());
  for (;;) {
    uint32_t child = 2 * pos + 1;
    if (child >= n) break;
    if (child + 1 < n && Before(heap_[child + 1], heap_[child])) ++child;
    if (!Before(heap_[child], entry)) break;
    Place(pos, heap_[child]);
    pos = child;
  }
  Place(pos, entry);
}

void TimerSet::Push(const Entry& entry) {
  heap_.push_back(entry);
  SiftUp(static_cast<uint32_t>(heap_.size() - 1));
}

void TimerSet::Erase(uint32_t pos) {
  records_[heap_[pos].slot].heap_pos = kNotInHeap;
  const Entry last = heap_.back();
  heap_.pop_back();
  if (pos == heap_.size()) return;
  Place(pos, last);
  SiftUp(pos);
  SiftDown(records_[last.slot].heap_pos);
}

void RunTimer(TimerSet& timers, std::mutex& mu, TimerSet::Ref ref) {
  const std::function<void()>* on_tick;
  {
    std::lock_guard<std::mutex> lock(mu);
    on_tick = timers.BeginRun(ref);
  }
  if (on_tick == nullptr) return;
  struct End {
    TimerSet& timers;
    std::mutex& mu;
    TimerSet::Ref ref;
    ~End() {
      std::function<void()> dead;  // destroyed after the lock is let go
      std::lock_guard<std::mutex> lock(mu);
      dead = timers.EndRun(ref);
    }
  } end{timers, mu, ref};
  (*on_tick)();
}

}  // namespace devado::platform::detail
