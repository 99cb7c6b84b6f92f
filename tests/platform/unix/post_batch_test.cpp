// Posts to other threads handed over in batches: held while the poster works,
// delivered in order once it looks at its queue again.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/binary_semaphore.h"
#include "platform/loop_helpers.h"
#include "platform/window.h"

namespace devado::platform {
namespace {

using test_support::BinarySemaphore;
using test_support::Drain;

constexpr uint32_t kNote = kWmUser + 11;

// The receiver's steps, each run when the test thread releases it; it
// reports each step's end.
struct Receiver {
  BinarySemaphore go;
  BinarySemaphore done;
  std::vector<uintptr_t> got;
  Window kept = 0;
  Window doomed = 0;
};

TEST(PostBatch, HeldUntilThePosterLooksAgainThenInOrderWithoutTheDestroyedWindows) {
  Receiver r;
  std::thread receiver([&r] {
    const auto record = [&r](const Msg& m) -> intptr_t {
      if (m.message == kNote) r.got.push_back(m.wparam);
      return 0;
    };
    r.kept = CreateHiddenWindow(record);
    r.doomed = CreateHiddenWindow(record);
    r.done.release();
    r.go.acquire();  // the test thread has posted
    Drain();
    r.done.release();
    r.go.acquire();  // the test thread has looked at its queue
    Drain();
    r.done.release();
    r.go.acquire();  // the test thread has posted again
    DestroyHiddenWindow(r.doomed);
    Drain();
    r.done.release();
    r.go.acquire();  // the test thread has ended its batching
    Drain();
    DestroyHiddenWindow(r.kept);
    ReleaseThreadQueue();
    r.done.release();
  });
  r.done.acquire();

  BatchPostsToOtherThreads(true);
  for (uintptr_t i = 0; i < 50; ++i) ASSERT_TRUE(PostWindowMessage(r.kept, kNote, i, 0));
  r.go.release();
  r.done.acquire();
  EXPECT_TRUE(r.got.empty());  // still held by this thread

  Msg msg;
  EXPECT_FALSE(PeekNextMessage(msg, 0, 0, true));  // nothing here: the batch goes
  r.go.release();
  r.done.acquire();
  ASSERT_EQ(r.got.size(), 50u);
  for (uintptr_t i = 0; i < 50; ++i) EXPECT_EQ(r.got[i], i);

  // A post to a window destroyed before the batch went is dropped; the rest
  // still arrive.
  r.got.clear();
  EXPECT_TRUE(PostWindowMessage(r.doomed, kNote, 100, 0));
  EXPECT_TRUE(PostWindowMessage(r.kept, kNote, 101, 0));
  r.go.release();
  r.done.acquire();
  EXPECT_TRUE(r.got.empty());
  BatchPostsToOtherThreads(false);  // the end of batching hands over what waits
  r.go.release();
  r.done.acquire();
  receiver.join();
  EXPECT_EQ(r.got, (std::vector<uintptr_t>{101}));
  ReleaseThreadQueue();
}

}  // namespace
}  // namespace devado::platform
