// One thread holding ten thousand connected sockets and as many periodic
// timers, as the message thread does with that many sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "loop_helpers.h"
#include "platform/resources.h"
#include "platform/socket.h"
#include "platform/timer.h"
#include "platform/window.h"

namespace devado::platform {
namespace {

using test_support::PumpUntil;

constexpr int kWanted = 10000;
constexpr int kBacklog = 4096;  // the system caps a listener's queue about there
constexpr int kAccepted = 100;

TEST(Scale, OneThreadHoldsThousandsOfSocketsAndTimers) {
  const uint64_t limit = RaiseOpenFileLimitTo(kWanted + 256);
  const int n = static_cast<int>(std::min<uint64_t>(kWanted, limit - 256));
  ASSERT_GE(n, 1000) << "open-file limit " << limit;
  ASSERT_EQ(StartSockets(0x0101), 0);
  const uint32_t loopback = InetAddr("127.0.0.1");

  // Connections wait unaccepted in the listeners' queues, so the process
  // holds only the client side of each.
  std::vector<Socket> listeners;
  std::vector<uint16_t> ports;
  for (int i = 0; i * (kBacklog - 96) < n; ++i) {
    const Socket l = CreateSocket();
    ASSERT_EQ(Bind(l, loopback, 0), 0);
    ASSERT_EQ(Listen(l, kBacklog), 0);
    listeners.push_back(l);
    ports.push_back(Htons(LocalPort(l)));
  }

  int connects = 0, failures = 0, reads = 0, closes = 0;
  const Window w = CreateHiddenWindow([&](const Msg& msg) -> intptr_t {
    const auto event = static_cast<int32_t>(msg.lparam & 0xFFFF);
    const auto error = static_cast<int>(msg.lparam >> 16);
    if (event == kFdConnect) (error == 0 ? connects : failures)++;
    if (event == kFdRead) {
      char byte;
      reads += Recv(static_cast<Socket>(msg.wparam), &byte, 1) == 1;
    }
    if (event == kFdClose) ++closes;
    return 0;
  });
  std::vector<Socket> clients(n);
  for (int i = 0; i < n; ++i) {
    clients[i] = CreateSocket();
    ASSERT_NE(clients[i], kInvalidSocket) << i << ": " << LastSocketError();
    ASSERT_EQ(AsyncSelect(clients[i], w, 1025, kFdConnect | kFdRead | kFdClose), 0);
    Connect(clients[i], loopback, ports[i % ports.size()]);
  }
  std::vector<int> ticks(n);
  std::vector<TimerId> timers(n);
  for (int i = 0; i < n; ++i) timers[i] = StartTimer(5, true, [&ticks, i] { ++ticks[i]; });

  ASSERT_TRUE(PumpUntil(
      [&] {
        return connects + failures == n && *std::min_element(ticks.begin(), ticks.end()) >= 2;
      },
      60000));
  EXPECT_EQ(connects, n);

  // Some connections are taken up and answered; the rest are reset by
  // closing their listeners.
  std::vector<Socket> served;
  for (int i = 0; i < kAccepted; ++i) {
    const Socket s = Accept(listeners[0]);
    ASSERT_NE(s, kInvalidSocket);
    ASSERT_EQ(Send(s, "x", 1), 1);
  }
  ASSERT_TRUE(PumpUntil([&] { return reads == kAccepted; }, 60000));
  for (Socket l : listeners) CloseSocket(l);
  ASSERT_TRUE(PumpUntil([&] { return closes == n - kAccepted; }, 60000));

  for (TimerId id : timers) StopTimer(id);
  EXPECT_TRUE(DestroyHiddenWindow(w));
  EXPECT_EQ(CleanupSockets(), 0);
  ReleaseThreadQueue();
}

}  // namespace
}  // namespace devado::platform
