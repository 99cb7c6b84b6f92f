/*
 * Tests hidden windows and the per-thread queues behind them. A send from another thread runs on
 * the owner's thread and returns the procedure's result, while a send on the owner's thread runs
 * at once. Posted messages wait until a loop takes them. A window that is destroyed, or whose
 * queue is released, takes nothing more. LoopThread gives cross-thread cases a second thread with
 * its own loop, Drain and PumpUntil pump the test thread's queue, and the fixture drains and frees
 * that queue after every test.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "loop_helpers.h"
#include "platform/timer.h"

namespace devado::platform {
namespace {

using test_support::Drain;
using test_support::LoopThread;
using test_support::PumpUntil;

constexpr uint32_t kPing = kWmUser + 1;
constexpr uint32_t kBlock = kWmUser + 2;
constexpr uint32_t kCallBack = kWmUser + 3;

// Every window made on the test thread is destroyed by its test; this frees
// the queue behind them too.
class WindowTest : public ::testing::Test {
 protected:
  // Draining first handles whatever is still queued on the test thread; releasing then frees the
  // queue so none outlives the test.
  void TearDown() override {
    Drain();
    ReleaseThreadQueue();
  }
};

TEST_F(WindowTest, SendFromAnotherThreadRunsOnTheOwnerAndReturnsTheResult) {
  LoopThread loop;
  std::thread::id ran_on;
  const Window w = loop.MakeWindow([&](const Msg& msg) -> intptr_t {
    ran_on = std::this_thread::get_id();
    // For kPing the result is wparam plus lparam: 40 and 2 give 42, and 1 and 1 give 2.
    return msg.message == kPing ? static_cast<intptr_t>(msg.wparam) + msg.lparam : 0;
  });
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(SendWindowMessage(w, kPing, 40, 2), 42);
  EXPECT_EQ(ran_on, loop.Id());
  intptr_t result = 0;
  EXPECT_TRUE(SendWindowMessageTimeout(w, kPing, 1, 1, 1000, &result));
  EXPECT_EQ(result, 2);
  // Dispatching it from a thread that does not own it runs nothing.
  EXPECT_EQ(DeliverMessage(Msg{w, kPing, 5, 5}), 0);
  loop.Run([&] { EXPECT_TRUE(DestroyHiddenWindow(w)); });
}

TEST_F(WindowTest, SendOnTheOwnersThreadRunsAtOnce) {
  int depth = 0;
  int deepest = 0;
  Window w = 0;
  w = CreateHiddenWindow([&](const Msg& msg) -> intptr_t {
    ++depth;
    deepest = std::max(deepest, depth);
    intptr_t r = 1;
    // Each nested send runs at once on this thread: wparam 3 leads to sends with 2, 1 and 0, four
    // nested calls each returning 1 plus the inner result, so 4 in all.
    if (msg.wparam > 0) r += SendWindowMessage(w, kPing, msg.wparam - 1, 0);
    --depth;
    return r;
  });
  EXPECT_EQ(SendWindowMessage(w, kPing, 3, 0), 4);
  EXPECT_EQ(deepest, 4);
  EXPECT_EQ(Drain(), 0);  // nothing was queued
  EXPECT_TRUE(DestroyHiddenWindow(w));
}

TEST_F(WindowTest, OwnerThatSendsBackToAWaitingSenderDoesNotDeadlock) {
  // The test thread sends to the loop thread, whose procedure sends back to
  // a window of the test thread while the test thread still waits.
  std::thread::id back_on;
  const Window mine = CreateHiddenWindow([&](const Msg& msg) -> intptr_t {
    back_on = std::this_thread::get_id();
    return msg.lparam * 10;
  });
  LoopThread loop;
  const Window theirs = loop.MakeWindow([mine](const Msg& msg) -> intptr_t {
    if (msg.message != kCallBack) return DefaultWindowProc(msg);
    // The test thread is still waiting on its send to theirs when this send back to mine arrives,
    // and it must handle it inside that wait: lparam 7 gives 70 from mine, so 71 here; 3 gives 31.
    return SendWindowMessage(mine, kPing, 0, msg.lparam) + 1;
  });
  EXPECT_EQ(SendWindowMessage(theirs, kCallBack, 0, 7), 71);
  EXPECT_EQ(back_on, std::this_thread::get_id());
  intptr_t result = 0;
  EXPECT_TRUE(SendWindowMessageTimeout(theirs, kCallBack, 0, 3, 2000, &result));
  EXPECT_EQ(result, 31);
  EXPECT_TRUE(DestroyHiddenWindow(mine));
  EXPECT_TRUE(DestroyHiddenWindow(theirs));  // from a thread that does not own it
}

TEST_F(WindowTest, ManyThreadsSendAndPostToOneOwner) {
  LoopThread loop;
  std::atomic<int> posted{0};
  // A plain int is enough because only the loop thread writes it; it is read through loop.Run so
  // the read also happens on the owner.
  int sent = 0;  // only the owner touches it
  const Window w = loop.MakeWindow([&](const Msg& msg) -> intptr_t {
    if (msg.message == kPing) {
      ++sent;
      return static_cast<intptr_t>(msg.wparam) * 2;
    }
    posted.fetch_add(1);
    return 0;
  });
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Values are unique across threads (0 to 1199 for four threads of 300), so an answer meant
        // for another thread's send would be counted wrong.
        const uintptr_t value = static_cast<uintptr_t>(t * kEach + i);
        if (SendWindowMessage(w, kPing, value, 0) != static_cast<intptr_t>(value * 2))
          wrong.fetch_add(1);
        PostWindowMessage(w, kBlock, 0, 0);
      }
      ReleaseThreadQueue();
    });
  }
  for (auto& t : threads) t.join();
  // Posts, unlike sends, can still be queued when the senders end, so posted is read only after
  // loop.Flush.
  loop.Flush();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(posted.load(), kThreads * kEach);
  loop.Run([&] { EXPECT_EQ(sent, kThreads * kEach); });
}

TEST_F(WindowTest, DestroyedWindowTakesNoMoreMessages) {
  int calls = 0;
  const Window w = CreateHiddenWindow([&](const Msg&) -> intptr_t { return ++calls; });
  ASSERT_TRUE(PostWindowMessage(w, kPing, 0, 0));
  ASSERT_TRUE(PostWindowMessage(w, kPing, 0, 0));
  // The window is destroyed with two posts still queued, and they go with it. The second destroy
  // fails because the handle is no longer a window.
  EXPECT_TRUE(DestroyHiddenWindow(w));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(DestroyHiddenWindow(w));
  EXPECT_EQ(Drain(), 0);  // the queued messages went with the window
  // A send, a timed send, a post and a direct delivery to the dead handle each fail or give 0, and
  // no procedure runs.
  EXPECT_EQ(SendWindowMessage(w, kPing, 0, 0), 0);
  intptr_t result = 99;
  EXPECT_FALSE(SendWindowMessageTimeout(w, kPing, 0, 0, 100, &result));
  EXPECT_FALSE(PostWindowMessage(w, kPing, 0, 0));
  EXPECT_EQ(DeliverMessage(Msg{w, kPing, 0, 0}), 0);
  EXPECT_EQ(calls, 0);
  // A new window never answers to the old handle.
  const Window next = CreateHiddenWindow([&](const Msg&) -> intptr_t { return ++calls; });
  // The new window gets a different handle, and the old one stays invalid.
  EXPECT_NE(next, w);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(DestroyHiddenWindow(next));
  EXPECT_FALSE(IsWindow(0));
  EXPECT_FALSE(PostWindowMessage(0, kPing, 0, 0));
}

TEST_F(WindowTest, WindowDestroyedInsideItsProcedureGetsNothingMore) {
  int calls = 0;
  Window w = 0;
  w = CreateHiddenWindow([&](const Msg&) -> intptr_t {
    ++calls;
    EXPECT_TRUE(DestroyHiddenWindow(w));
    EXPECT_EQ(SendWindowMessage(w, kPing, 0, 0), 0);  // not even from itself
    return 5;
  });
  ASSERT_TRUE(PostWindowMessage(w, kPing, 0, 0));
  ASSERT_TRUE(PostWindowMessage(w, kPing, 0, 0));
  // The send runs at once, ahead of the two queued posts, and destroys the window, so the posts
  // are dropped and calls ends at 1.
  EXPECT_EQ(SendWindowMessage(w, kPing, 0, 0), 5);
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(WindowTest, SendQueuedForAWindowDestroyedMeanwhileReturnsZero) {
  LoopThread loop;
  test_support::BinarySemaphore entered(0);
  test_support::BinarySemaphore release(0);
  std::atomic<int> target_calls{0};
  const Window busy = loop.MakeWindow([&](const Msg&) -> intptr_t {
    entered.release();
    release.acquire();
    return 0;
  });
  const Window target = loop.MakeWindow([&](const Msg&) -> intptr_t {
    target_calls.fetch_add(1);
    return 1;
  });
  // Holding the loop thread inside busy's procedure keeps any send to target waiting, so the
  // destroy below comes before target could run.
  ASSERT_TRUE(PostWindowMessage(busy, kBlock, 0, 0));
  entered.acquire();  // the owner is held inside a procedure
  std::atomic<intptr_t> answer{-1};
  std::atomic<bool> queued{false};
  std::thread sender([&] {
    queued = true;
    answer = SendWindowMessage(target, kPing, 0, 0);
    ReleaseThreadQueue();
  });
  while (!queued) std::this_thread::yield();
  // Whether the send is already queued or not yet, it cannot reach the window.
  EXPECT_TRUE(DestroyHiddenWindow(target));
  // The loop thread is let go only after the destroy, so the pending send can only give 0.
  release.release();
  sender.join();
  EXPECT_EQ(answer.load(), 0);
  loop.Flush();
  EXPECT_EQ(target_calls.load(), 0);
  EXPECT_TRUE(DestroyHiddenWindow(busy));
}

TEST_F(WindowTest, DestroyFromAnotherThreadWaitsForTheRunningProcedure) {
  LoopThread loop;
  test_support::BinarySemaphore entered(0);
  std::atomic<bool> destroying{false};
  std::atomic<bool> finished{false};
  std::atomic<int> calls{0};
  const Window w = loop.MakeWindow([&](const Msg&) -> intptr_t {
    calls.fetch_add(1);
    entered.release();
    while (!destroying) std::this_thread::yield();
    // The sleep gives the destroy, called on the test thread right after destroying is set, time
    // to start while this procedure still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    finished = true;
    return 0;
  });
  ASSERT_TRUE(PostWindowMessage(w, kPing, 0, 0));
  ASSERT_TRUE(PostWindowMessage(w, kPing, 0, 0));  // must not run after the destroy
  entered.acquire();
  destroying = true;
  EXPECT_TRUE(DestroyHiddenWindow(w));
  // finished being already true shows the destroy returned only after the running procedure did.
  EXPECT_TRUE(finished.load());
  loop.Flush();
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(WindowTest, SendThatTimesOutIsNeverHandledLater) {
  LoopThread loop;
  test_support::BinarySemaphore entered(0);
  test_support::BinarySemaphore release(0);
  std::atomic<int> pings{0};
  const Window w = loop.MakeWindow([&](const Msg& msg) -> intptr_t {
    if (msg.message == kBlock) {
      entered.release();
      release.acquire();
    } else {
      pings.fetch_add(1);
    }
    return 7;
  });
  ASSERT_TRUE(PostWindowMessage(w, kBlock, 0, 0));
  entered.acquire();
  intptr_t result = 99;
  // The owner is held in kBlock, so a 30 ms timed send runs out and gives false.
  EXPECT_FALSE(SendWindowMessageTimeout(w, kPing, 0, 0, 30, &result));
  release.release();
  // After the block ends, the empty task gives the owner a turn; the timed-out send must not run
  // in it, so pings stays 0.
  loop.Run([] {});
  EXPECT_EQ(pings.load(), 0);
  // A timed send with time to spare is handled normally, which shows the window is not stuck.
  EXPECT_TRUE(SendWindowMessageTimeout(w, kPing, 0, 0, 1000, &result));
  EXPECT_EQ(result, 7);
  EXPECT_EQ(pings.load(), 1);
  loop.Run([&] { DestroyHiddenWindow(w); });
}

TEST_F(WindowTest, PeekTakesOnlyMessagesInItsRange) {
  std::vector<uint32_t> seen;
  const Window w = CreateHiddenWindow([&](const Msg& msg) -> intptr_t {
    seen.push_back(msg.message);
    return 0;
  });
  // Only 1030 and 1500 fall in the range 1024 to 32767; 200 and 40000 fall outside it.
  for (uint32_t m : {200u, 1030u, 40000u, 1500u}) ASSERT_TRUE(PostWindowMessage(w, m, 0, 0));
  Msg msg;
  ASSERT_TRUE(PeekNextMessage(msg, 1024, 32767, false));  // looks without taking
  EXPECT_EQ(msg.message, 1030u);
  EXPECT_EQ(msg.window, w);
  while (PeekNextMessage(msg, 1024, 32767, true)) DeliverMessage(msg);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1030, 1500}));
  // With both in-range messages taken, a peek in that range finds nothing, though two messages are
  // still queued.
  EXPECT_FALSE(PeekNextMessage(msg, 1024, 32767, true));
  // The others stayed queued, in their order.
  Drain();
  EXPECT_EQ(seen, (std::vector<uint32_t>{1030, 1500, 200, 40000}));
  EXPECT_TRUE(DestroyHiddenWindow(w));
}

// A thread message (no window) is seen by a look at the whole queue, never
// by a look at one window; delivered, it runs no procedure.
TEST_F(WindowTest, PeekForAWindowTakesOnlyThatWindowsMessages) {
  std::vector<std::pair<Window, uint32_t>> seen;
  const auto record = [&](const Msg& msg) -> intptr_t {
    seen.emplace_back(msg.window, msg.message);
    return 0;
  };
  const Window a = CreateHiddenWindow(record);
  const Window b = CreateHiddenWindow(record);
  // The thread message is posted first, with wparam 7 and lparam 8.
  ASSERT_TRUE(PostOwnThreadMessage(1100, 7, 8));
  ASSERT_TRUE(PostWindowMessage(b, 1100, 0, 0));
  ASSERT_TRUE(PostWindowMessage(a, 1200, 0, 0));
  ASSERT_TRUE(PostWindowMessage(a, 1100, 0, 0));
  Msg msg;
  // A look at the whole queue finds the oldest message in range, which is the thread message.
  ASSERT_TRUE(PeekNextMessage(msg, 1024, 32767, false));
  EXPECT_EQ(msg.window, 0u);
  EXPECT_EQ(msg.message, 1100u);
  EXPECT_EQ(msg.wparam, 7u);
  EXPECT_EQ(msg.lparam, 8);
  // Limited to window a and message 1100, the peek passes over the thread message, b's post and
  // a's earlier 1200.
  ASSERT_TRUE(PeekWindowMessage(msg, a, 1100, 1100, true));
  EXPECT_EQ(msg.window, a);
  EXPECT_EQ(msg.message, 1100u);
  ASSERT_TRUE(PeekWindowMessage(msg, a, 1024, 32767, false));  // looks without taking
  EXPECT_EQ(msg.message, 1200u);
  ASSERT_TRUE(PeekWindowMessage(msg, a, 1024, 32767, true));
  EXPECT_EQ(msg.message, 1200u);
  EXPECT_FALSE(PeekWindowMessage(msg, a, 1024, 32767, true));
  // Window 0 does not mean the whole queue: the thread message and b's post are still there, yet
  // nothing is found.
  EXPECT_FALSE(PeekWindowMessage(msg, 0, 1024, 32767, true));
  // The rest in their order: the thread message, then b's.
  ASSERT_TRUE(PeekNextMessage(msg, 1024, 32767, true));
  EXPECT_EQ(msg.window, 0u);
  EXPECT_EQ(DeliverMessage(msg), 0);
  EXPECT_TRUE(seen.empty());
  ASSERT_TRUE(PeekNextMessage(msg, 1024, 32767, true));
  EXPECT_EQ(msg.window, b);
  EXPECT_FALSE(PeekNextMessage(msg, 1024, 32767, true));
  EXPECT_TRUE(DestroyHiddenWindow(a));
  EXPECT_TRUE(DestroyHiddenWindow(b));
}

TEST_F(WindowTest, QuitEndsTheLoopAfterEarlierMessages) {
  int calls = 0;
  const Window w = CreateHiddenWindow([&](const Msg& msg) -> intptr_t {
    calls += static_cast<int>(msg.wparam);
    return 0;
  });
  PostWindowMessage(w, kPing, 1, 0);
  PostWindowMessage(w, kPing, 2, 0);
  // The quit sits between the pings with wparam 2 and 4, so the loop runs twice, calls reaches 1
  // plus 2, which is 3, and the ping with 4 stays queued.
  PostQuitMessage();
  PostWindowMessage(w, kPing, 4, 0);
  Msg msg;
  int loops = 0;
  while (GetNextMessage(msg)) {
    DeliverMessage(msg);
    ++loops;
  }
  // GetNextMessage gives false on the quit but still fills msg with it.
  EXPECT_EQ(msg.message, kWmQuit);
  EXPECT_EQ(loops, 2);
  EXPECT_EQ(calls, 3);
  // A quit posted to a window ends the loop too.
  PostWindowMessage(w, kWmQuit, 0, 0);
  EXPECT_TRUE(GetNextMessage(msg));  // the message posted after the first quit
  EXPECT_FALSE(GetNextMessage(msg));
  EXPECT_EQ(DefaultWindowProc(msg), 0);
  EXPECT_TRUE(DestroyHiddenWindow(w));
}

TEST_F(WindowTest, ThreadQueueReleasedExplicitlyOrAtThreadEnd) {
  Window released = 0;
  Window abandoned = 0;
  std::thread([&] {
    released = CreateHiddenWindow([](const Msg&) -> intptr_t { return 1; });
    EXPECT_EQ(SendWindowMessage(released, kPing, 0, 0), 1);
    // Releasing the queue takes the thread's window with it.
    ReleaseThreadQueue();
    EXPECT_FALSE(IsWindow(released));
    abandoned = CreateHiddenWindow([](const Msg&) -> intptr_t { return 1; });
    // abandoned keeps a queued post and is never released; the thread's end frees both.
    PostWindowMessage(abandoned, kPing, 0, 0);
  }).join();
  EXPECT_FALSE(IsWindow(released));
  EXPECT_FALSE(IsWindow(abandoned));  // freed when its thread ended
  // A send to a window whose thread has ended gives 0 instead of waiting.
  EXPECT_EQ(SendWindowMessage(abandoned, kPing, 0, 0), 0);
}

TEST_F(WindowTest, QueueReleasedFromItsOwnCallbacksGoesOnceTheyReturn) {
  // From a procedure handling a message sent by another thread: the loop
  // that was waiting ends, and the window is gone.
  std::atomic<Window> w{0};
  std::atomic<bool> loop_ended{false};
  std::thread owner([&] {
    w = CreateHiddenWindow([](const Msg&) -> intptr_t {
      // The release comes while another thread's send is being handled. It takes effect once the
      // procedure returns, so 9 still reaches the sender, and the owner's loop then ends.
      ReleaseThreadQueue();
      return 9;
    });
    Msg msg;
    while (GetNextMessage(msg)) DeliverMessage(msg);
    loop_ended = true;
  });
  while (w.load() == 0) std::this_thread::yield();
  EXPECT_EQ(SendWindowMessage(w, kPing, 0, 0), 9);
  owner.join();
  EXPECT_TRUE(loop_ended.load());
  EXPECT_FALSE(IsWindow(w));

  // From a timer callback that the thread's own loop dispatches.
  std::thread([] {
    int calls = 0;
    const Window mine = CreateHiddenWindow([&](const Msg&) -> intptr_t { return ++calls; });
    PostWindowMessage(mine, kPing, 0, 0);
    StartTimer(0, false, [] { ReleaseThreadQueue(); });
    // Posting still works after the timer starts, because the release happens only when the tick
    // is dispatched.
    EXPECT_TRUE(PostWindowMessage(mine, kPing, 0, 0));
    Msg msg;
    while (PeekNextMessage(msg, 0, 0, true)) DeliverMessage(msg);
    EXPECT_EQ(calls, 2);  // both posts came before the tick
    EXPECT_FALSE(IsWindow(mine));
  }).join();
}

TEST_F(WindowTest, ExceptionFromAProcedureLeavesTheWindowsUsable) {
  std::atomic<bool> caught{false};
  LoopThread loop;
  const Window thrower = loop.MakeWindow([](const Msg&) -> intptr_t { throw 42; });
  const Window catcher = loop.MakeWindow([&](const Msg&) -> intptr_t {
    try {
      SendWindowMessage(thrower, kPing, 0, 0);  // same thread: runs at once and throws
    } catch (int) {
      caught = true;
    }
    return 3;
  });
  // The throw is caught inside catcher's procedure, so the cross-thread send still gets 3; the
  // repeat shows that both windows still work.
  EXPECT_EQ(SendWindowMessage(catcher, kPing, 0, 0), 3);
  EXPECT_TRUE(caught.load());
  caught = false;
  EXPECT_EQ(SendWindowMessage(catcher, kPing, 0, 0), 3);
  EXPECT_TRUE(caught.load());
  EXPECT_TRUE(DestroyHiddenWindow(thrower));
  EXPECT_TRUE(DestroyHiddenWindow(catcher));
}

// What a procedure throws while it handles another thread's send comes out
// of its own thread's loop; the sender gets 0 and the process goes on.
TEST_F(WindowTest, ExceptionFromASentMessageReachesTheOwnersLoop) {
  std::atomic<Window> w{0};
  std::atomic<int> caught{0};
  std::thread owner([&] {
    w = CreateHiddenWindow([](const Msg& msg) -> intptr_t {
      if (msg.message == kPing) throw 42;
      return 1;
    });
    // The try sits inside the loop, so a throw that comes out of GetNextMessage or DeliverMessage
    // is caught and the loop carries on.
    for (;;) {
      try {
        Msg msg;
        if (!GetNextMessage(msg)) break;
        DeliverMessage(msg);
      } catch (int value) {
        caught = value;
      }
    }
    ReleaseThreadQueue();
  });
  while (w.load() == 0) std::this_thread::yield();
  // The procedure throws, so the sender gets 0.
  EXPECT_EQ(SendWindowMessage(w, kPing, 0, 0), 0);
  // caught is set on the owner's thread and may still be 0 when the send returns, so the test
  // waits up to 30 seconds for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (caught.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(caught.load(), 42);
  EXPECT_EQ(SendWindowMessage(w, kCallBack, 0, 0), 1);  // the loop goes on
  // A quit posted to the window ends the owner's loop so that its thread can be joined.
  PostWindowMessage(w, kWmQuit, 0, 0);
  owner.join();
}

}  // namespace
}  // namespace devado::platform
