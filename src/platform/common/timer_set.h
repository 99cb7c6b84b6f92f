// The timers of one thread: records in stable storage and a binary heap of
// deadlines, so that starting, stopping and ticking cost O(log n) however many
// timers the thread holds. Not locked: its queue's lock guards it.
//
// Ticks are taken in rounds: a round takes every timer that was due when it
// began, each once, so a timer with a short (or zero) interval cannot starve
// the others, and the loop can look at its sockets between rounds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

namespace devado::platform::detail {

class TimerSet {
 public:
  static constexpr uint32_t kSlotBits = 20;
  static constexpr uint32_t kGenerationBits = 20;
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  struct Ref {
    uint32_t slot = 0;
    uint32_t generation = 0;
  };

  // Adds a timer whose first tick is due at now + interval. False when the
  // thread already holds the most timers a set can hold.
  bool Add(int64_t now_ns, uint32_t interval_ms, bool periodic, std::function<void()> on_tick,
           Ref* ref);

  // Stops a timer. Returns its callback for the caller to destroy outside the
  // lock (empty when the timer is unknown or its callback is running: then it
  // is freed when the callback returns).
  std::function<void()> Stop(Ref ref);

  // Starts the timer's interval again from now_ns, as a stop and a new start
  // would, keeping its record and callback; a tick taken and not yet run is
  // dropped. *moved tells whether its deadline changed. False when the timer
  // is unknown, stopped or a one-shot timer whose tick was taken.
  bool Restart(Ref ref, int64_t now_ns, bool* moved);

  bool Empty() const { return heap_.empty(); }
  int64_t NextDeadline() const { return heap_.empty() ? kNever : heap_.front().deadline; }

  // Begins a round with the timers due at now_ns.
  void BeginRound(int64_t now_ns);
  // The next timer of the current round; with `remove` the tick is taken: a
  // periodic timer gets its next deadline, a one-shot timer leaves the heap
  // and waits for its tick to be dispatched.
  bool TakeDue(bool remove, Ref* ref);

  // Dispatch of a tick: BeginRun gives the callback to call (null when the
  // timer has stopped since its tick was taken); EndRun returns the callback
  // to destroy when the timer ended meanwhile (or was one-shot).
  const std::function<void()>* BeginRun(Ref ref);
  std::function<void()> EndRun(Ref ref);

  // Moves every callback out, for destruction outside the lock.
  std::vector<std::function<void()>> Clear();

  size_t Size() const { return heap_.size(); }

 private:
  static constexpr uint32_t kNotInHeap = std::numeric_limits<uint32_t>::max();

  struct Record {
    std::function<void()> on_tick;
    uint32_t interval_ms = 0;
    uint32_t heap_pos = kNotInHeap;
    uint32_t generation = 0;
    uint32_t running = 0;
    uint32_t taken = 0;    // ticks taken and not yet run
    uint32_t dropped = 0;  // of those, the ones a restart cancelled
    bool in_use = false;
    bool periodic = false;
    bool stopped = false;
  };
  struct Entry {
    int64_t deadline;
    uint64_t seq;  // breaks ties: first started, first due
    uint32_t slot;
  };

  Record* Find(Ref ref);
  static bool Before(const Entry& a, const Entry& b) {
    return a.deadline < b.deadline || (a.deadline == b.deadline && a.seq < b.seq);
  }
  void Place(uint32_t pos, const Entry& entry);
  void SiftUp(uint32_t pos);
  void SiftDown(uint32_t pos);
  void Push(const Entry& entry);
  void Erase(uint32_t pos);
  std::function<void()> Free(uint32_t slot);

  std::deque<Record> records_;  // a deque keeps records in place as it grows
  std::vector<uint32_t> free_;
  std::vector<Entry> heap_;
  uint64_t next_seq_ = 1;
  int64_t round_now_ = std::numeric_limits<int64_t>::min();
  uint64_t round_seq_ = 0;
};

// A timer's id: its queue's serial in the high bits (so that StopTimer finds
// the queue), then the record's generation and slot.
inline constexpr uint32_t kSerialBits = 64 - TimerSet::kSlotBits - TimerSet::kGenerationBits;

inline uint32_t SerialOf(uint64_t id) { return static_cast<uint32_t>(id >> (64 - kSerialBits)); }

inline TimerSet::Ref RefOf(uint64_t id) {
  constexpr uint32_t kSlotMask = (1u << TimerSet::kSlotBits) - 1;
  constexpr uint32_t kGenerationMask = (1u << TimerSet::kGenerationBits) - 1;
  return {static_cast<uint32_t>(id) & kSlotMask,
          static_cast<uint32_t>(id >> TimerSet::kSlotBits) & kGenerationMask};
}

inline uint64_t IdOf(uint32_t serial, TimerSet::Ref ref) {
  return (static_cast<uint64_t>(serial) << (64 - kSerialBits)) |
         (static_cast<uint64_t>(ref.generation) << TimerSet::kSlotBits) | ref.slot;
}

// Runs the callback of a tick that was taken, with `mu` (the lock that
// guards `timers`) held around the bookkeeping only. The record stays in
// place while its callback runs, even if the callback stops its own timer or
// starts others. Nothing runs when the timer has stopped since its tick.
void RunTimer(TimerSet& timers, std::mutex& mu, TimerSet::Ref ref);

}  // namespace devado::platform::detail
