// ReceiveTrans's pump while a session is under way: the host's window
// messages are dispatched once each, its thread messages stay queued, and a
// ReceiveTrans from a handler inside the pump pumps no more.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "devado32.h"
#include "library/host.h"
#include "platform/window.h"
#include "testing/script_server.h"

namespace devado::test_support {
namespace {

struct Seen {
  uint32_t message;
  uintptr_t wparam;
  bool operator==(const Seen& o) const { return message == o.message && wparam == o.wparam; }
};

void PrintTo(const Seen& s, std::ostream* out) { *out << s.message << "/" << s.wparam; }

class Pump : public ::testing::Test {
 protected:
  // A session whose transaction the server has accepted: it stays under
  // way (2) while the answer is awaited.
  int32_t Accepted() {
    Blocks blocks("127.0.0.1", server_.Port());
    const std::string message = Message();
    const int32_t h = SendTrans(blocks.connection, blocks.logon, message.data(),
                                static_cast<uint16_t>(message.size()), host_.Window(), kNotify);
    EXPECT_GE(h, 32);
    EXPECT_TRUE(server_.Accept());
    server_.Send("READY$020118");
    EXPECT_TRUE(server_.Receive().has_value());
    server_.Send("1ACK");
    EXPECT_EQ(server_.Receive(), "2" + message);
    server_.Send("2ACK");
    EXPECT_TRUE(host_.WaitState(h, DV_ACCEPTED));
    return h;
  }

  static int32_t Receive(int32_t h) {
    char buffer[DV_MAX_MESSAGE];
    uint16_t len = sizeof buffer;
    return ReceiveTrans(h, buffer, &len);
  }

  ScriptServer server_;
  HostWindow host_;
};

TEST_F(Pump, ThreadMessagesStayQueuedWindowMessagesAreDispatched) {
  const int32_t h = Accepted();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<Seen> seen;
  const DvWindow window = DvCreateWindow(
      [](void* context, const DvMessage* m) -> intptr_t {
        static_cast<std::vector<Seen>*>(context)->push_back({m->message, m->wparam});
        return 0;
      },
      &seen);
  // A command the host posted to its own thread sits among window messages,
  // one of them of the same number behind it.
  ASSERT_EQ(DvPostMessage(window, 1500, 1, 0), 1);
  ASSERT_EQ(DvPostMessage(0, 2000, 7, 8), 1);
  ASSERT_EQ(DvPostMessage(window, 2000, 2, 0), 1);
  ASSERT_EQ(DvPostMessage(window, 3000, 3, 0), 1);
  ASSERT_EQ(DvPostMessage(0, 1600, 9, 10), 1);

  EXPECT_EQ(Receive(h), DV_ACCEPTED);
  EXPECT_EQ(seen, (std::vector<Seen>{{1500, 1}, {3000, 3}}));
  // The thread messages are where they were, and the window message that
  // waits behind one of its number is delivered by the host's loop.
  DvMessage m;
  ASSERT_EQ(DvPeekMessage(&m, 1024, 32767, 1), 1);
  EXPECT_EQ(m.window, 0u);
  EXPECT_EQ(m.message, 2000u);
  EXPECT_EQ(m.wparam, 7u);
  EXPECT_EQ(m.lparam, 8);
  EXPECT_EQ(DvDispatchMessage(&m), 0);  // no window: nothing to run
  ASSERT_EQ(DvPeekMessage(&m, 1024, 32767, 1), 1);
  EXPECT_EQ(m.window, window);
  DvDispatchMessage(&m);
  ASSERT_EQ(DvPeekMessage(&m, 1024, 32767, 1), 1);
  EXPECT_EQ(m.window, 0u);
  EXPECT_EQ(m.message, 1600u);
  EXPECT_EQ(DvPeekMessage(&m, 1024, 32767, 1), 0);
  EXPECT_EQ(seen, (std::vector<Seen>{{1500, 1}, {3000, 3}, {2000, 2}}));
  EXPECT_EQ(DvDestroyWindow(window), 1);
  EXPECT_EQ(AbortSession(h), 0);
}

// A host whose handler collects with ReceiveTrans on every message: the
// first ReceiveTrans pumps them all, the ones inside it pump nothing.
TEST_F(Pump, ReceiveInsideThePumpDoesNotPumpAgain) {
  constexpr int kQueued = 300;
  const int32_t h = Accepted();
  ASSERT_FALSE(HasFatalFailure());
  struct Till {
    int32_t handle = 0;
    int depth = 0;
    int deepest = 0;
    std::vector<uintptr_t> order;
    std::vector<int32_t> results;
  } till;
  till.handle = h;
  const DvWindow window = DvCreateWindow(
      [](void* context, const DvMessage* m) -> intptr_t {
        auto* t = static_cast<Till*>(context);
        t->deepest = std::max(t->deepest, ++t->depth);
        t->order.push_back(m->wparam);
        t->results.push_back(Receive(t->handle));
        --t->depth;
        return 0;
      },
      &till);
  std::vector<uintptr_t> posted;
  for (int i = 0; i < kQueued; ++i) {
    ASSERT_EQ(DvPostMessage(window, 1100, static_cast<uintptr_t>(i), 0), 1);
    posted.push_back(static_cast<uintptr_t>(i));
  }
  EXPECT_EQ(Receive(h), DV_ACCEPTED);
  EXPECT_EQ(till.deepest, 1);
  EXPECT_EQ(till.order, posted);
  EXPECT_EQ(till.results, std::vector<int32_t>(kQueued, DV_ACCEPTED));
  DvMessage m;
  EXPECT_EQ(DvPeekMessage(&m, 1100, 1100, 0), 0);
  // Outside any pump, a ReceiveTrans pumps again.
  ASSERT_EQ(DvPostMessage(window, 1100, 999, 0), 1);
  EXPECT_EQ(Receive(h), DV_ACCEPTED);
  EXPECT_EQ(till.order.back(), 999u);
  EXPECT_EQ(DvDestroyWindow(window), 1);
  EXPECT_EQ(AbortSession(h), 0);
}

}  // namespace
}  // namespace devado::test_support
