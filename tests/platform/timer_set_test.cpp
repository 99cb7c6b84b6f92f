// The per-thread timer heap on its own, with a clock the test sets.
#include "platform/common/timer_set.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace devado::platform::detail {
namespace {

constexpr int64_t kMs = 1'000'000;

class TimerSetTest : public ::testing::Test {
 protected:
  TimerSet::Ref Add(int64_t now_ms, uint32_t interval_ms, bool periodic, int tag) {
    TimerSet::Ref ref;
    EXPECT_TRUE(set_.Add(
        now_ms * kMs, interval_ms, periodic, [this, tag] { fired_.push_back(tag); }, &ref));
    return ref;
  }
  // Takes and runs every tick due at now_ms, round after round as a loop
  // would, at most `rounds` rounds.
  void RunAt(int64_t now_ms, int rounds = 1) {
    for (int i = 0; i < rounds; ++i) {
      set_.BeginRound(now_ms * kMs);
      TimerSet::Ref ref;
      while (set_.TakeDue(true, &ref)) Dispatch(ref);
    }
  }
  void Dispatch(TimerSet::Ref ref) {
    if (const auto* f = set_.BeginRun(ref)) (*f)();
    set_.EndRun(ref);
  }

  TimerSet set_;
  std::vector<int> fired_;
};

TEST_F(TimerSetTest, TicksComeInDeadlineOrderThenStartOrder) {
  Add(0, 30, false, 3);
  Add(0, 10, false, 1);
  Add(0, 20, false, 2);
  Add(0, 10, false, 11);  // same deadline as 1, started later
  EXPECT_EQ(set_.NextDeadline(), 10 * kMs);
  RunAt(9);
  EXPECT_TRUE(fired_.empty());
  RunAt(25);
  EXPECT_EQ(fired_, (std::vector<int>{1, 11, 2}));
  RunAt(30);
  EXPECT_EQ(fired_, (std::vector<int>{1, 11, 2, 3}));
  EXPECT_TRUE(set_.Empty());
}

TEST_F(TimerSetTest, PeriodicKeepsItsRhythmAndSkipsMissedTicks) {
  Add(0, 10, true, 1);
  RunAt(10);
  RunAt(12);  // not due again before 20
  EXPECT_EQ(fired_.size(), 1u);
  EXPECT_EQ(set_.NextDeadline(), 20 * kMs);
  RunAt(55, 5);  // fell behind: one tick for the missed ones, then 65
  EXPECT_EQ(fired_.size(), 2u);
  EXPECT_EQ(set_.NextDeadline(), 65 * kMs);
}

// One-second timers started at different moments fall due together, on a
// grid of 1/64 second: never early, at most 1/64 of the interval late, and
// without drift from tick to tick.
TEST_F(TimerSetTest, TimersOfOneIntervalFallDueTogether) {
  Add(1, 1000, true, 1);
  Add(7, 1000, true, 2);
  Add(15, 1000, true, 3);
  const int64_t grid = 1000 * kMs / 64;
  EXPECT_EQ(set_.NextDeadline(), 65 * grid);  // 1015.625 ms
  RunAt(1015);
  EXPECT_TRUE(fired_.empty());
  set_.BeginRound(65 * grid);
  TimerSet::Ref ref;
  while (set_.TakeDue(true, &ref)) Dispatch(ref);
  EXPECT_EQ(fired_, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(set_.NextDeadline(), 65 * grid + 1000 * kMs);
}

TEST_F(TimerSetTest, ARoundTakesEachDueTimerOnce) {
  Add(0, 0, true, 1);
  Add(0, 0, true, 2);
  RunAt(0);
  EXPECT_EQ(fired_, (std::vector<int>{1, 2}));
  RunAt(0);
  EXPECT_EQ(fired_, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(TimerSetTest, StoppedTimerNeverRunsEvenWithItsTickTaken) {
  const auto a = Add(0, 5, true, 1);
  const auto b = Add(0, 5, false, 2);
  set_.BeginRound(5 * kMs);
  TimerSet::Ref ref_a, ref_b;
  ASSERT_TRUE(set_.TakeDue(true, &ref_a));
  ASSERT_TRUE(set_.TakeDue(true, &ref_b));
  EXPECT_TRUE(static_cast<bool>(set_.Stop(a)));
  EXPECT_TRUE(static_cast<bool>(set_.Stop(b)));
  Dispatch(ref_a);
  Dispatch(ref_b);
  EXPECT_TRUE(fired_.empty());
  EXPECT_TRUE(set_.Empty());
  EXPECT_FALSE(static_cast<bool>(set_.Stop(a)));  // twice is harmless
}

// A restart moves the deadline as a stop and a new start would, leaves it
// alone when the grid gives the same one, and drops a tick already taken.
TEST_F(TimerSetTest, RestartMovesTheDeadlineOnlyWhenItChangesAndDropsATakenTick) {
  const auto a = Add(1, 1000, true, 1);
  const int64_t grid = 1000 * kMs / 64;
  bool moved = true;
  ASSERT_TRUE(set_.Restart(a, 3 * kMs, &moved));  // the same grid step as at 1
  EXPECT_FALSE(moved);
  EXPECT_EQ(set_.NextDeadline(), 65 * grid);
  ASSERT_TRUE(set_.Restart(a, 500 * kMs, &moved));
  EXPECT_TRUE(moved);
  EXPECT_EQ(set_.NextDeadline(), 96 * grid);  // 1500 ms
  RunAt(1499);
  EXPECT_TRUE(fired_.empty());
  set_.BeginRound(96 * grid);
  TimerSet::Ref ref;
  ASSERT_TRUE(set_.TakeDue(true, &ref));
  ASSERT_TRUE(set_.Restart(a, 1600 * kMs, &moved));
  Dispatch(ref);
  EXPECT_TRUE(fired_.empty());
  EXPECT_EQ(set_.NextDeadline(), 167 * grid);  // 2609.375 ms: 1600 + 1000 on the grid
  RunAt(2610);
  EXPECT_EQ(fired_, (std::vector<int>{1}));
  EXPECT_TRUE(static_cast<bool>(set_.Stop(a)));
  EXPECT_FALSE(set_.Restart(a, 3000 * kMs, &moved));
  const auto once = Add(3000, 5, false, 2);
  set_.BeginRound(3005 * kMs);
  ASSERT_TRUE(set_.TakeDue(true, &ref));
  EXPECT_FALSE(set_.Restart(once, 3005 * kMs, &moved));  // its one tick is on its way
  Dispatch(ref);
  EXPECT_EQ(fired_, (std::vector<int>{1, 2}));
}

TEST_F(TimerSetTest, OneShotEndsWithItsTickAndItsSlotCannotBeStoppedByAnOldId) {
  const auto once = Add(0, 1, false, 1);
  RunAt(1);
  EXPECT_EQ(fired_, (std::vector<int>{1}));
  const auto next = Add(1, 1, false, 2);  // likely takes the freed slot
  EXPECT_FALSE(static_cast<bool>(set_.Stop(once)));
  RunAt(2);
  EXPECT_EQ(fired_, (std::vector<int>{1, 2}));
  EXPECT_FALSE(static_cast<bool>(set_.Stop(next)));
}

TEST_F(TimerSetTest, CallbackMayStopItselfAndStartOthers) {
  TimerSet::Ref self;
  int runs = 0;
  ASSERT_TRUE(set_.Add(
      0, 1, true,
      [&] {
        ++runs;
        EXPECT_FALSE(static_cast<bool>(set_.Stop(self)));  // freed after it returns
        for (int i = 0; i < 100; ++i) Add(1, 1, false, i);
      },
      &self));
  RunAt(1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(set_.Size(), 100u);
  RunAt(2);
  EXPECT_EQ(fired_.size(), 100u);
  EXPECT_TRUE(set_.Empty());
}

TEST_F(TimerSetTest, ManyTimersStartedAndStoppedAtRandomStayOrdered) {
  std::mt19937 rng(7);
  std::vector<TimerSet::Ref> live;
  std::vector<int64_t> deadline_of(5000);
  for (int i = 0; i < 5000; ++i) {
    const auto interval = static_cast<uint32_t>(rng() % 1000);
    deadline_of[i] = interval;
    live.push_back(Add(0, interval, false, i));
    if (rng() % 4 == 0) {
      const size_t victim = rng() % live.size();
      set_.Stop(live[victim]);
    }
  }
  RunAt(1000);
  ASSERT_FALSE(fired_.empty());
  for (size_t i = 1; i < fired_.size(); ++i) {
    EXPECT_LE(deadline_of[fired_[i - 1]], deadline_of[fired_[i]]);
  }
  EXPECT_TRUE(set_.Empty());
}

}  // namespace
}  // namespace devado::platform::detail
