/*
 * Drives the public timer calls through a real message loop and real clocks. StartTimer returns an
 * id, and each tick shows up on the starting thread's queue as a kWmTimer message with no window.
 * Delivering that message runs the callback unless the timer has been stopped. Most tests end by
 * starting a short one-shot sentinel timer and pumping until it fires, which gives stray ticks
 * time to arrive before the counts are checked.
 */
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "loop_helpers.h"
#include "platform/window.h"

namespace devado::platform {
namespace {

using test_support::Drain;
using test_support::LoopThread;
using test_support::PumpUntil;
using Clock = std::chrono::steady_clock;

class TimerTest : public ::testing::Test {
 protected:
  // Drain runs whatever is still queued before ReleaseThreadQueue drops the queue, so leftover
  // ticks from one test never reach the next.
  void TearDown() override {
    Drain();
    ReleaseThreadQueue();
  }
};

TEST_F(TimerTest, OneShotTimersFireOnceInDeadlineOrder) {
  std::vector<int> fired;
  const auto start = Clock::now();
  std::vector<Clock::duration> at;
  // The timers are started out of order, with a tie at 10 ms, so the fired list must come out
  // sorted by interval and not by start order.
  for (int ms : {30, 10, 20, 10}) {
    EXPECT_NE(StartTimer(static_cast<uint32_t>(ms), false,
                         [&fired, &at, start, ms] {
                           fired.push_back(ms);
                           at.push_back(Clock::now() - start);
                         }),
              0u);
  }
  ASSERT_TRUE(PumpUntil([&] { return fired.size() == 4; }));
  EXPECT_EQ(fired, (std::vector<int>{10, 10, 20, 30}));
  // A callback may run late, but never before its interval has passed since the common start.
  for (size_t i = 0; i < fired.size(); ++i) EXPECT_GE(at[i], std::chrono::milliseconds(fired[i]));
  // None fires again.
  bool sentinel = false;
  // By the time this fires, 15 ms after the last one-shot, any timer that had wrongly rescheduled
  // itself would have had time to fire again, so the count must still be 4.
  StartTimer(15, false, [&] { sentinel = true; });
  ASSERT_TRUE(PumpUntil([&] { return sentinel; }));
  EXPECT_EQ(fired.size(), 4u);
}

TEST_F(TimerTest, PeriodicTimerTicksNoSoonerThanItsIntervalsUntilStopped) {
  const auto start = Clock::now();
  std::vector<Clock::duration> ticks;
  TimerId id = 0;
  // id is captured by reference and set from StartTimer's return before any tick runs, since
  // callbacks only run when PumpUntil delivers messages below.
  id = StartTimer(5, true, [&] {
    ticks.push_back(Clock::now() - start);
    if (ticks.size() == 4) StopTimer(id);  // from its own callback
  });
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(PumpUntil([&] { return ticks.size() == 4; }));
  for (size_t k = 0; k < ticks.size(); ++k) {
    // Tick k, counting from 0, must come no sooner than k + 1 intervals after start: 5, 10, 15 and
    // 20 ms.
    EXPECT_GE(ticks[k], std::chrono::milliseconds(5 * (k + 1)));
  }
  bool sentinel = false;
  StartTimer(20, false, [&] { sentinel = true; });
  ASSERT_TRUE(PumpUntil([&] { return sentinel; }));
  EXPECT_EQ(ticks.size(), 4u);
  StopTimer(id);  // already stopped: harmless
  StopTimer(0);
}

TEST_F(TimerTest, StoppedTimerDeliversNoTickEvenOneAlreadyQueued) {
  int calls = 0;
  // The periodic timer is stopped before it ever ticks. The one-shot started next is the one whose
  // tick gets taken off the queue by hand.
  const TimerId before = StartTimer(1, true, [&] { ++calls; });
  StopTimer(before);
  const TimerId taken = StartTimer(1, false, [&] { ++calls; });
  Msg tick;
  bool took = false;
  // Polls up to 100 times, with WaitMessage(50) between tries, to remove the first kWmTimer
  // message without delivering it.
  for (int i = 0; i < 100 && !took; ++i) {
    took = PeekNextMessage(tick, kWmTimer, kWmTimer, true);
    if (!took) WaitMessage(50);
  }
  ASSERT_TRUE(took);
  EXPECT_EQ(tick.window, 0u);
  EXPECT_EQ(tick.message, kWmTimer);
  // The timer is stopped while its tick sits outside the queue, so delivering that tick afterwards
  // must run nothing and return 0.
  StopTimer(taken);
  EXPECT_EQ(DeliverMessage(tick), 0);
  bool sentinel = false;
  StartTimer(10, false, [&] { sentinel = true; });
  ASSERT_TRUE(PumpUntil([&] { return sentinel; }));
  EXPECT_EQ(calls, 0);
}

TEST_F(TimerTest, RestartKeepsTheIdAndPutsTheTickOffOnlyOnItsOwnThread) {
  std::vector<Clock::time_point> ticks;
  // The period is 300 ms and the restart comes 100 ms in, so the first tick must come at least 300
  // ms after the restart, not at the original 300 ms mark.
  const TimerId id = StartTimer(300, true, [&] { ticks.push_back(Clock::now()); });
  ASSERT_NE(id, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto restarted = Clock::now();
  ASSERT_TRUE(RestartTimer(id));
  bool other_thread = true;
  // RestartTimer called from a thread other than the timer's own must fail.
  std::thread([&] { other_thread = RestartTimer(id); }).join();
  EXPECT_FALSE(other_thread);
  ASSERT_TRUE(PumpUntil([&] { return !ticks.empty(); }));
  EXPECT_GE(ticks[0] - restarted, std::chrono::milliseconds(300));
  StopTimer(id);
  // After a stop the id no longer names a timer, so a restart fails, and so does one with id 0.
  EXPECT_FALSE(RestartTimer(id));
  EXPECT_FALSE(RestartTimer(0));
}

TEST_F(TimerTest, TicksRunOnTheStartingThreadAndStopWorksFromAnother) {
  LoopThread loop;
  std::atomic<int> ticks{0};
  std::atomic<bool> wrong_thread{false};
  TimerId id = 0;
  loop.Run([&] {
    // The timer is started inside the loop thread, so its ticks belong to that thread's queue and
    // the callback checks they run there.
    id = StartTimer(1, true, [&] {
      if (std::this_thread::get_id() != loop.Id()) wrong_thread = true;
      ticks.fetch_add(1);
    });
  });
  while (ticks.load() < 3) std::this_thread::yield();
  StopTimer(id);  // from this thread, which does not own it
  loop.Run([] {});
  // This count may include a tick already under way when StopTimer returned. The check below only
  // requires that the count grows no further.
  const int after_stop = ticks.load();
  // A later timer on the loop thread fires; the stopped one stays silent.
  test_support::BinarySemaphore later(0);
  loop.Run([&] { StartTimer(10, false, [&] { later.release(); }); });
  later.acquire();
  EXPECT_EQ(ticks.load(), after_stop);
  EXPECT_FALSE(wrong_thread.load());
}

TEST_F(TimerTest, ReleasingTheQueueStopsItsTimers) {
  std::atomic<int> ticks{0};
  std::thread([&] {
    // A zero-interval periodic timer is due at once, so the first message peeked is expected to be
    // its tick, delivered exactly once.
    StartTimer(0, true, [&] { ticks.fetch_add(1); });
    Msg msg;
    ASSERT_TRUE(PeekNextMessage(msg, 0, 0, true));
    DeliverMessage(msg);
    ReleaseThreadQueue();
    // Releasing the queue also drops the timer: nothing more arrives, and the tick count stays at
    // 1.
    EXPECT_FALSE(PeekNextMessage(msg, 0, 0, true));
    StartTimer(1000, true, [] {});  // left for the thread's end to free
  }).join();
  EXPECT_EQ(ticks.load(), 1);
}

TEST_F(TimerTest, ShortTimersDoNotStarvePostedMessages) {
  int posted = 0;
  int ticks = 0;
  // The window procedure counts the posted kWmUser messages as they are handled.
  const Window w = CreateHiddenWindow([&](const Msg&) -> intptr_t { return ++posted; });
  // A zero-interval timer is due on every round. If due ticks kept the loop from reaching posted
  // messages, the posts sent on every tenth tick would never be handled and PumpUntil would fail.
  const TimerId id = StartTimer(0, true, [&] {
    if (++ticks % 10 == 0) PostWindowMessage(w, kWmUser, 0, 0);
  });
  ASSERT_TRUE(PumpUntil([&] { return posted >= 5; }));
  StopTimer(id);
  EXPECT_TRUE(DestroyHiddenWindow(w));
}

}  // namespace
}  // namespace devado::platform
