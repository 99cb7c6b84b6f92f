/*
 * Checks the queue's wait handle, a file descriptor that polls readable exactly while the thread's
 * queue holds something to handle: a posted message, a due timer, a message sent from another
 * thread or a socket event. Once Drain has handled it all, the descriptor is not readable.
 * WaitMessage is checked to give true when something arrives or a quit is posted, and false when
 * the time runs out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/loop_helpers.h"
#include "platform/resources.h"
#include "platform/socket.h"
#include "platform/timer.h"
#include "platform/window.h"

namespace devado::platform {
namespace {

using test_support::Drain;

TEST(QueueWaitHandle, ReadableExactlyWhileSomethingWaits) {
  const int fd = QueueWaitHandle();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(QueueWaitHandle(), fd);
  // Anything left on the thread's queue beforehand would make the first check readable, so it is
  // drained first.
  Drain();
  EXPECT_FALSE(WaitReadable(fd, 0));

  int calls = 0;
  const Window w = CreateHiddenWindow([&](const Msg&) -> intptr_t { return ++calls; });
  ASSERT_TRUE(PostWindowMessage(w, kWmUser, 0, 0));
  EXPECT_TRUE(WaitReadable(fd, 0));
  Msg msg;
  // A peek that does not remove leaves the message queued, so the handle must stay readable.
  ASSERT_TRUE(PeekNextMessage(msg, 0, 0, false));
  EXPECT_TRUE(WaitReadable(fd, 0));  // only looked at
  EXPECT_EQ(Drain(), 1);
  EXPECT_FALSE(WaitReadable(fd, 0));

  // A timer that comes due.
  bool ticked = false;
  StartTimer(5, false, [&] { ticked = true; });
  EXPECT_TRUE(WaitReadable(fd, 2000));
  Drain();
  EXPECT_TRUE(ticked);
  EXPECT_FALSE(WaitReadable(fd, 0));

  // A message posted, then one sent, from another thread.
  std::thread([w] { PostWindowMessage(w, kWmUser, 0, 0); }).join();
  EXPECT_TRUE(WaitReadable(fd, 2000));
  Drain();
  std::atomic<intptr_t> answer{0};
  std::thread sender([&] {
    // The sender blocks until this thread drains; calls is then 3 (the first post, the other
    // thread's post and this send), which is the answer checked below.
    answer = SendWindowMessage(w, kWmUser, 0, 0);
    ReleaseThreadQueue();
  });
  EXPECT_TRUE(WaitReadable(fd, 2000));
  Drain();  // handles the sent message, which lets the sender go
  sender.join();
  EXPECT_EQ(answer.load(), 3);
  EXPECT_FALSE(WaitReadable(fd, 0));

  // A socket event.
  ASSERT_EQ(StartSockets(0x0101), 0);
  const uint32_t loopback = InetAddr("127.0.0.1");
  const Socket listener = CreateSocket();
  // Port 0 lets the system pick a free port, read back with LocalPort for the connect.
  ASSERT_EQ(Bind(listener, loopback, 0), 0);
  ASSERT_EQ(Listen(listener, 4), 0);
  const Socket client = CreateSocket();
  // Asks for the client's connect event to come to w as a window message, so the connect below
  // should make the handle readable and cost exactly one procedure call.
  ASSERT_EQ(AsyncSelect(client, w, 1025, kFdConnect), 0);
  Connect(client, loopback, Htons(LocalPort(listener)));
  EXPECT_TRUE(WaitReadable(fd, 2000));
  const int before = calls;
  Drain();
  EXPECT_EQ(calls, before + 1);
  EXPECT_FALSE(WaitReadable(fd, 0));
  EXPECT_EQ(CleanupSockets(), 0);

  EXPECT_TRUE(DestroyHiddenWindow(w));
  ReleaseThreadQueue();
}

TEST(QueueWaitHandle, WaitMessageReturnsWhenSomethingComesOrTheTimeIsUp) {
  // With nothing queued, both a zero wait and a 5 ms wait time out.
  EXPECT_FALSE(WaitMessage(0));
  EXPECT_FALSE(WaitMessage(5));
  bool ticked = false;
  StartTimer(3, false, [&] { ticked = true; });
  EXPECT_TRUE(WaitMessage(2000));
  Drain();
  EXPECT_TRUE(ticked);
  PostQuitMessage();
  // A posted quit counts as something to handle, so the wait returns at once, and GetNextMessage
  // then gives false for it.
  EXPECT_TRUE(WaitMessage(0));
  Msg msg;
  EXPECT_FALSE(GetNextMessage(msg));
  ReleaseThreadQueue();
}

}  // namespace
}  // namespace devado::platform
