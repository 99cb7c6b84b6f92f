#include "platform/release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "loop_helpers.h"
#include "platform/socket.h"
#include "platform/timer.h"
#include "platform/window.h"

namespace devado::platform {
namespace {

constexpr uint32_t kPing = kWmUser + 1;

// What the library does before it is unloaded: everything the layer holds
// goes, and a later start finds it as new.
TEST(Release, FreesWindowsTimersAndSocketsAndTheLayerStartsAgain) {
  int calls = 0;
  int ticks = 0;
  const Window w = CreateHiddenWindow([&](const Msg&) -> intptr_t { return ++calls; });
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(PostWindowMessage(w, kPing, 0, 0));
  ASSERT_NE(StartTimer(0, true, [&] { ++ticks; }), 0u);
  ASSERT_EQ(StartSockets(0x0101), 0);
  ASSERT_NE(CreateSocket(), kInvalidSocket);

  ASSERT_TRUE(ReleasePlatform());
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(test_support::Drain(), 0);  // neither the posted message nor a tick
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(CreateSocket(), kInvalidSocket);  // the starts went too
  EXPECT_EQ(LastSocketError(), kWsaNotInitialised);
  EXPECT_TRUE(ReleasePlatform());  // nothing left: harmless

  const Window again = CreateHiddenWindow([&](const Msg&) -> intptr_t { return ++calls; });
  EXPECT_EQ(SendWindowMessage(again, kPing, 0, 0), 1);
  bool fired = false;
  StartTimer(1, false, [&] { fired = true; });
  EXPECT_TRUE(test_support::PumpUntil([&] { return fired; }));
  EXPECT_TRUE(DestroyHiddenWindow(again));
  ReleaseThreadQueue();
}

// At unload the library's other threads still live, outside this layer:
// their windows go without their procedures ever running again.
TEST(Release, WindowsOfAThreadOutsideTheLayerNeverCallTheirProcedureAgain) {
  std::atomic<int> calls{0};
  std::atomic<Window> w{0};
  test_support::BinarySemaphore made;
  test_support::BinarySemaphore released;
  std::thread owner([&] {
    w = CreateHiddenWindow([&](const Msg&) -> intptr_t { return ++calls; });
    made.release();
    released.acquire();
    test_support::Drain();  // what the release left queued for this thread
  });
  made.acquire();
  ASSERT_TRUE(PostWindowMessage(w, kPing, 0, 0));
  ASSERT_TRUE(ReleasePlatform());
  released.release();
  owner.join();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(PostWindowMessage(w, kPing, 0, 0));
  EXPECT_EQ(SendWindowMessage(w, kPing, 0, 0), 0);
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace devado::platform
