#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/loop_helpers.h"
#include "platform/module.h"
#include "platform/window.h"

namespace devado::platform {
namespace {

constexpr uint32_t kPing = kWmUser + 1;

// The system's own calls, as a host makes them.
using IsWindowFn = int(__stdcall*)(void*);
using PostMessageFn = int(__stdcall*)(void*, uint32_t, uintptr_t, intptr_t);
using SendMessageFn = intptr_t(__stdcall*)(void*, uint32_t, uintptr_t, intptr_t);

class SystemCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    user32_ = LoadModule("user32.dll");
    ASSERT_NE(user32_, nullptr);
    is_window_ = reinterpret_cast<IsWindowFn>(ModuleSymbol(user32_, "IsWindow"));
    post_ = reinterpret_cast<PostMessageFn>(ModuleSymbol(user32_, "PostMessageA"));
    send_ = reinterpret_cast<SendMessageFn>(ModuleSymbol(user32_, "SendMessageA"));
    ASSERT_TRUE(is_window_ != nullptr && post_ != nullptr && send_ != nullptr);
  }
  void TearDown() override {
    test_support::Drain();
    ReleaseThreadQueue();
    UnloadModule(user32_);
  }
  static void* Hwnd(Window w) { return reinterpret_cast<void*>(w); }

  Module user32_ = nullptr;
  IsWindowFn is_window_ = nullptr;
  PostMessageFn post_ = nullptr;
  SendMessageFn send_ = nullptr;
};

// A hidden window's value is the system's window handle: a host posts and
// sends to it with the system's calls, from any thread.
TEST_F(SystemCalls, AWindowIsTheSystemsWindow) {
  std::atomic<intptr_t> sum{0};
  const Window w = CreateHiddenWindow([&](const Msg& msg) -> intptr_t {
    sum += msg.lparam;
    return msg.lparam * 2;
  });
  ASSERT_NE(w, 0u);
  EXPECT_NE(is_window_(Hwnd(w)), 0);
  ASSERT_NE(post_(Hwnd(w), kPing, 0, 5), 0);
  ASSERT_TRUE(test_support::PumpUntil([&] { return sum.load() == 5; }));

  intptr_t answer = 0;
  std::thread host([&] { answer = send_(Hwnd(w), kPing, 0, 7); });
  ASSERT_TRUE(test_support::PumpUntil([&] { return sum.load() == 12; }));
  host.join();
  EXPECT_EQ(answer, 14);

  EXPECT_TRUE(DestroyHiddenWindow(w));
  EXPECT_EQ(is_window_(Hwnd(w)), 0);
}

// A window of another thread answers the system's send and the layer's
// alike, in the order they come.
TEST_F(SystemCalls, AWindowOfAnotherThreadTakesTheSystemsCallsAndTheLayersAlike) {
  test_support::LoopThread loop;
  std::atomic<int> calls{0};
  const Window theirs = loop.MakeWindow([&](const Msg&) -> intptr_t { return ++calls; });
  EXPECT_EQ(send_(Hwnd(theirs), kPing, 0, 0), 1);
  EXPECT_EQ(SendWindowMessage(theirs, kPing, 0, 0), 2);
  EXPECT_TRUE(PostWindowMessage(theirs, kPing, 0, 0));
  loop.Flush();
  EXPECT_EQ(calls.load(), 3);
  loop.Run([&] { EXPECT_TRUE(DestroyHiddenWindow(theirs)); });
  EXPECT_EQ(is_window_(Hwnd(theirs)), 0);
}

}  // namespace
}  // namespace devado::platform
