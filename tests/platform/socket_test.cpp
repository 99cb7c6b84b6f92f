/*
 * Tests a socket layer that posts events to a window: connect, write, read, accept and close
 * notifications, each carrying an error code in its message, plus the numeric codes of failing
 * calls. SocketTest starts the layer, makes a hidden window that records each notification as a
 * Note, and opens a blocking loopback listener. Its helpers make selected clients, accept peers,
 * count notes, and pump this thread's loop until an expected note arrives. TearDown drains the
 * queue, destroys the window, and cleans up the layer.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backend_traits.h"
#include "loop_helpers.h"
#include "platform/socket_errors.h"
#include "platform/window.h"

namespace devado::platform {
namespace {

using test_support::Drain;
using test_support::LoopThread;
using test_support::PumpUntil;

// The message number each selected socket posts to the test window.
constexpr uint32_t kSocketMessage = 1025;
// The events a client selects by default; accept is left out because clients do not listen.
constexpr int32_t kClientEvents = kFdRead | kFdWrite | kFdConnect | kFdClose;

struct Note {
  Socket socket;
  int32_t event;
  int error;
};

// wparam is the socket, the low 16 bits of lparam the event, and the next 16 bits the error. For
// example, an lparam of 0x00050010 decodes to event 0x10 with error 5.
Note Decode(const Msg& msg) {
  return {static_cast<Socket>(msg.wparam), static_cast<int32_t>(msg.lparam & 0xFFFF),
          static_cast<int>((msg.lparam >> 16) & 0xFFFF)};
}

class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StartSockets(0x0101), 0);
    window_ = CreateHiddenWindow([this](const Msg& msg) -> intptr_t {
      // Only kSocketMessage is recorded; every message, recorded or not, gets 0.
      if (msg.message == kSocketMessage) notes_.push_back(Decode(msg));
      return 0;
    });
    listener_ = CreateSocket();
    ASSERT_NE(listener_, kInvalidSocket);
    ASSERT_EQ(Bind(listener_, loopback_, 0), 0);
    ASSERT_EQ(Listen(listener_, 16), 0);
    // Binding to port 0 lets the system choose the port. Htons turns it into the network order
    // that Connect takes here.
    port_ = Htons(LocalPort(listener_));
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    Drain();
    DestroyHiddenWindow(window_);
    EXPECT_EQ(CleanupSockets(), 0);  // closes every socket the test left open
    ReleaseThreadQueue();
  }

  // A non-blocking client selected onto the test's window, connecting to the
  // listener.
  Socket AsyncClient(int32_t events = kClientEvents, uint16_t port = 0) {
    const Socket s = CreateSocket();
    EXPECT_NE(s, kInvalidSocket);
    EXPECT_EQ(AsyncSelect(s, window_, kSocketMessage, events), 0);
    // A port of 0 means the fixture's listener. A non-blocking connect either finishes at once or
    // reports would-block; any other result fails the test.
    const int rc = Connect(s, loopback_, port == 0 ? port_ : port);
    if (rc != 0) {
      EXPECT_EQ(rc, kSocketError);
      EXPECT_EQ(LastSocketError(), kWsaEWouldBlock);
    }
    return s;
  }
  // The listener's side of the next connection, in blocking mode.
  Socket Peer() {
    // Blocks until the listener has a pending connection, so call it only after a client has
    // started connecting.
    const Socket s = Accept(listener_);
    EXPECT_NE(s, kInvalidSocket);
    return s;
  }
  int Count(Socket s, int32_t event) const {
    int n = 0;
    // Only notes the loop has already delivered are counted.
    for (const Note& note : notes_) n += note.socket == s && note.event == event;
    return n;
  }
  std::vector<int32_t> EventsOf(Socket s) const {
    std::vector<int32_t> events;
    for (const Note& note : notes_) {
      if (note.socket == s) events.push_back(note.event);
    }
    return events;
  }
  // Searches from the newest note backwards and returns null if nothing matches. Callers
  // dereference the result only after a WaitFor for that event has succeeded.
  const Note* Last(Socket s, int32_t event) const {
    for (auto it = notes_.rbegin(); it != notes_.rend(); ++it) {
      if (it->socket == s && it->event == event) return &*it;
    }
    return nullptr;
  }
  // Returns false if PumpUntil's time-out passes before `count` matching notes are recorded.
  bool WaitFor(Socket s, int32_t event, int count = 1) {
    return PumpUntil([&] { return Count(s, event) >= count; });
  }
  // Waits until `bytes` have arrived at `s`, then lets the loop see whatever
  // the socket layer makes of it.
  void Settle(Socket s, uint32_t bytes) {
    uint32_t pending = 0;
    // PendingBytes returns 0 on success and writes how many bytes are waiting. Once all `bytes`
    // are there, Drain delivers whatever notes the arrival caused, so the next Count sees them.
    ASSERT_TRUE(PumpUntil([&] { return PendingBytes(s, &pending) == 0 && pending >= bytes; }));
    Drain();
  }
  void SendText(Socket s, const std::string& text) {
    // Asserts that the whole text went out in one call.
    ASSERT_EQ(Send(s, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
  }
  std::string RecvText(Socket s, int max) {
    std::string buffer(static_cast<size_t>(max), '\0');
    const int n = Recv(s, buffer.data(), max);
    EXPECT_GE(n, 0) << LastSocketError();
    // If Recv fails, the test is marked failed and an empty string is returned.
    buffer.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return buffer;
  }

  const uint32_t loopback_ = InetAddr("127.0.0.1");
  Window window_ = 0;
  Socket listener_ = kInvalidSocket;
  uint16_t port_ = 0;  // network byte order
  std::vector<Note> notes_;
};

TEST_F(SocketTest, ConnectThenOneReadNotificationPerArrivalUntilRead) {
  const Socket client = AsyncClient();
  ASSERT_TRUE(WaitFor(client, kFdConnect));
  EXPECT_EQ(Last(client, kFdConnect)->error, 0);
  ASSERT_TRUE(WaitFor(client, kFdWrite));
  const Socket peer = Peer();

  SendText(peer, "abc");
  ASSERT_TRUE(WaitFor(client, kFdRead));
  SendText(peer, "def");
  Settle(client, 6);
  EXPECT_EQ(Count(client, kFdRead), 1);  // nothing read yet: no second one

  EXPECT_EQ(RecvText(client, 2), "ab");
  ASSERT_TRUE(WaitFor(client, kFdRead, 2));  // data is still waiting
  uint32_t pending = 0;
  ASSERT_EQ(PendingBytes(client, &pending), 0);
  EXPECT_EQ(pending, 4u);
  EXPECT_EQ(RecvText(client, 100), "cdef");
  Drain();
  EXPECT_EQ(Count(client, kFdRead), 2);
  // A read with nothing there says so, and brings no notification: the
  // session may read without asking PendingBytes first.
  char none[16];
  EXPECT_EQ(Recv(client, none, sizeof none), kSocketError);
  EXPECT_EQ(LastSocketError(), kWsaEWouldBlock);
  Drain();
  EXPECT_EQ(Count(client, kFdRead), 2);

  SendText(peer, "g");
  ASSERT_TRUE(WaitFor(client, kFdRead, 3));  // a new arrival
  EXPECT_EQ(RecvText(client, 100), "g");
  // One write note follows the connect, and no other comes while the socket has room.
  EXPECT_EQ(Count(client, kFdWrite), 1);
  EXPECT_EQ(Count(client, kFdClose), 0);
  EXPECT_EQ(Last(client, kFdRead)->error, 0);
}

TEST_F(SocketTest, PeerCloseIsReportedAfterTheDataIsRead) {
  const Socket client = AsyncClient();
  ASSERT_TRUE(WaitFor(client, kFdWrite));
  const Socket peer = Peer();
  SendText(peer, "answer");
  // The peer sends six bytes and closes. The close must not be announced until two reads have
  // emptied the data.
  ASSERT_EQ(CloseSocket(peer), 0);
  Settle(client, 6);
  EXPECT_EQ(Count(client, kFdRead), 1);
  EXPECT_EQ(Count(client, kFdClose), 0);
  EXPECT_EQ(RecvText(client, 3), "ans");
  ASSERT_TRUE(WaitFor(client, kFdRead, 2));
  EXPECT_EQ(Count(client, kFdClose), 0);
  EXPECT_EQ(RecvText(client, 100), "wer");
  ASSERT_TRUE(WaitFor(client, kFdClose));
  EXPECT_EQ(Last(client, kFdClose)->error, 0);
  EXPECT_EQ(EventsOf(client),
            (std::vector<int32_t>{kFdConnect, kFdWrite, kFdRead, kFdRead, kFdClose}));
  Drain();
  // The close is posted only once, and after it Recv returns no bytes.
  EXPECT_EQ(Count(client, kFdClose), 1);
  EXPECT_EQ(RecvText(client, 100), "");  // end of stream
}

TEST_F(SocketTest, PeerCloseWithoutDataAndWithoutReadSelected) {
  // Only connect and close are selected, so those are the only notes, even though the peer's close
  // ends the stream.
  const Socket client = AsyncClient(kFdConnect | kFdClose);
  ASSERT_TRUE(WaitFor(client, kFdConnect));
  ASSERT_EQ(CloseSocket(Peer()), 0);
  ASSERT_TRUE(WaitFor(client, kFdClose));
  EXPECT_EQ(Last(client, kFdClose)->error, 0);
  EXPECT_EQ(EventsOf(client), (std::vector<int32_t>{kFdConnect, kFdClose}));
}

TEST_F(SocketTest, ResetByPeerIsACloseWith10054) {
  const Socket client = AsyncClient();
  ASSERT_TRUE(WaitFor(client, kFdConnect));
  const Socket peer = Peer();
  SendText(client, "unread");
  Settle(peer, 6);
  ASSERT_EQ(CloseSocket(peer), 0);  // closing with unread data resets
  ASSERT_TRUE(WaitFor(client, kFdClose));
  // Only backends for which CloseAfterResetCarriesItsCode holds must carry the reset code; the
  // others need only the close note.
  if (test_support::CloseAfterResetCarriesItsCode()) {
    EXPECT_EQ(Last(client, kFdClose)->error, kWsaEConnReset);
  }
  // The unread data was sent by the client, so the client gets no read note.
  EXPECT_EQ(Count(client, kFdRead), 0);
}

TEST_F(SocketTest, ResetSocketEndsTheConnectionWithAReset) {
  const Socket client = AsyncClient();
  ASSERT_TRUE(WaitFor(client, kFdConnect));
  ASSERT_EQ(ResetSocket(Peer()), 0);
  ASSERT_TRUE(WaitFor(client, kFdClose));
  if (test_support::CloseAfterResetCarriesItsCode()) {
    EXPECT_EQ(Last(client, kFdClose)->error, kWsaEConnReset);
  }
  EXPECT_EQ(Count(client, kFdRead), 0);
}

TEST_F(SocketTest, RefusedConnectIsAConnectNotificationWith10061) {
  // Binding a socket to port 0 and then closing it leaves a loopback port that nothing listens on.
  const Socket probe = CreateSocket();
  ASSERT_EQ(Bind(probe, loopback_, 0), 0);
  const uint16_t closed_port = Htons(LocalPort(probe));
  ASSERT_EQ(CloseSocket(probe), 0);

  const Socket client = AsyncClient(kClientEvents, closed_port);
  ASSERT_TRUE(WaitFor(client, kFdConnect));
  EXPECT_EQ(Last(client, kFdConnect)->error, kWsaEConnRefused);
  Drain();
  // After a refused connect no write or close note follows.
  EXPECT_EQ(EventsOf(client), (std::vector<int32_t>{kFdConnect}));
  char byte;
  EXPECT_EQ(Send(client, "x", 1), kSocketError);
  // This is the same code the failure table expects for sending or receiving before connecting.
  EXPECT_EQ(LastSocketError(), 10057);
  EXPECT_EQ(Recv(client, &byte, 1), kSocketError);
  EXPECT_EQ(LastSocketError(), 10057);
}

TEST_F(SocketTest, WriteNotificationReturnsAfterASendThatWouldBlock) {
  const Socket client = AsyncClient();
  ASSERT_TRUE(WaitFor(client, kFdWrite));
  const Socket peer = Peer();
  const std::string chunk(65536, 'x');
  int sent = 0;
  // Sends 64 KiB chunks until the buffers are full and Send fails. The 1 << 30 bound stops a loop
  // that never fills.
  for (;;) {
    const int n = Send(client, chunk.data(), static_cast<int>(chunk.size()));
    if (n == kSocketError) break;
    sent += n;
    ASSERT_LT(sent, 1 << 30);
  }
  EXPECT_EQ(LastSocketError(), kWsaEWouldBlock);
  Drain();
  // Filling the buffers posts no further write note by itself.
  EXPECT_EQ(Count(client, kFdWrite), 1);
  // The peer reads everything; room comes back and is announced once.
  std::string buffer(65536, '\0');
  int received = 0;
  // Each pump round reads everything waiting at the peer. That frees room at the client, which
  // then posts its second write note.
  ASSERT_TRUE(PumpUntil([&] {
    uint32_t pending = 0;
    while (PendingBytes(peer, &pending) == 0 && pending > 0) {
      received += Recv(peer, buffer.data(), static_cast<int>(buffer.size()));
    }
    return received == sent && Count(client, kFdWrite) == 2;
  }));
  Drain();
  EXPECT_EQ(Count(client, kFdWrite), 2);
}

TEST_F(SocketTest, ListenerAnnouncesConnectionsAndTheAcceptedSocketInheritsItsSelection) {
  const Socket server = CreateSocket();
  // The listener is selected before Bind and Listen, and it still announces connections.
  ASSERT_EQ(AsyncSelect(server, window_, kSocketMessage, kFdAccept | kFdRead | kFdClose), 0);
  ASSERT_EQ(Bind(server, loopback_, 0), 0);
  ASSERT_EQ(Listen(server, 8), 0);
  const uint16_t port = Htons(LocalPort(server));

  const Socket first = AsyncClient(kClientEvents, port);
  const Socket second = AsyncClient(kClientEvents, port);
  ASSERT_TRUE(WaitFor(server, kFdAccept));
  ASSERT_TRUE(WaitFor(first, kFdConnect));
  ASSERT_TRUE(WaitFor(second, kFdConnect));
  Drain();
  EXPECT_EQ(Count(server, kFdAccept), 1);  // once until Accept is called

  const Socket a = Accept(server);
  ASSERT_NE(a, kInvalidSocket);
  ASSERT_TRUE(WaitFor(server, kFdAccept, 2));  // the second one still waits
  const Socket b = Accept(server);
  ASSERT_NE(b, kInvalidSocket);
  // With both connections taken, a further Accept fails with kWsaEWouldBlock instead of waiting.
  EXPECT_EQ(Accept(server), kInvalidSocket);
  EXPECT_EQ(LastSocketError(), kWsaEWouldBlock);

  SendText(first, "1");
  SendText(second, "2");
  // a and b were never selected themselves, so their read notes come from the selection they took
  // over from `server`.
  ASSERT_TRUE(WaitFor(a, kFdRead));
  ASSERT_TRUE(WaitFor(b, kFdRead));
  ASSERT_EQ(CloseSocket(first), 0);
  EXPECT_EQ(RecvText(a, 10) + RecvText(b, 10), "12");
  ASSERT_TRUE(WaitFor(a, kFdClose));
  EXPECT_EQ(Count(b, kFdClose), 0);
  EXPECT_EQ(Count(a, kFdWrite), 0);  // not asked for
}

TEST_F(SocketTest, SelectingNoEventsStopsTheNotifications) {
  const Socket client = AsyncClient();
  ASSERT_TRUE(WaitFor(client, kFdConnect));
  const Socket peer = Peer();
  // Selecting zero events keeps the socket but posts nothing for it.
  ASSERT_EQ(AsyncSelect(client, window_, kSocketMessage, 0), 0);
  SendText(peer, "quiet");
  Settle(client, 5);
  EXPECT_EQ(Count(client, kFdRead), 0);
  // Selecting again reports the data that is already there.
  ASSERT_EQ(AsyncSelect(client, window_, kSocketMessage, kFdRead), 0);
  ASSERT_TRUE(WaitFor(client, kFdRead));
  EXPECT_EQ(RecvText(client, 100), "quiet");
}

TEST_F(SocketTest, NotificationsGoToTheThreadThatOwnsTheWindow) {
  LoopThread loop;
  std::atomic<int> connects{0};
  std::atomic<bool> wrong_thread{false};
  // The loop thread makes this window, so its procedure must run only there; a call on any other
  // thread sets wrong_thread.
  const Window w = loop.MakeWindow([&](const Msg& msg) -> intptr_t {
    if (std::this_thread::get_id() != loop.Id()) wrong_thread = true;
    if (msg.message == kSocketMessage && Decode(msg).event == kFdConnect) connects.fetch_add(1);
    return 0;
  });
  const Socket s = CreateSocket();
  ASSERT_EQ(AsyncSelect(s, w, kSocketMessage, kFdConnect), 0);  // from this thread
  // The note is delivered by the loop thread's own loop, so this thread waits by yielding instead
  // of pumping.
  Connect(s, loopback_, port_);
  while (connects.load() == 0) std::this_thread::yield();
  EXPECT_FALSE(wrong_thread.load());
  ASSERT_EQ(CloseSocket(s), 0);
}

TEST_F(SocketTest, FailuresCarryWindowsSocketsCodes) {
  struct Case {
    const char* what;
    std::function<int()> call;
    int code;
  };
  // Makes a socket and connects it in blocking mode to the fixture's listener, for cases that need
  // a connected socket.
  const auto connected_blocking = [this] {
    const Socket s = CreateSocket();
    EXPECT_EQ(Connect(s, loopback_, port_), 0);
    return s;
  };
  // Each case makes one call that must fail and names the code LastSocketError must then give.
  // Sockets the cases make are closed by TearDown's clean-up.
  const std::vector<Case> cases = {
      {"close what is not a socket", [] { return CloseSocket(99999); }, 10038},
      {"close twice",
       [] {
         const Socket s = CreateSocket();
         CloseSocket(s);
         return CloseSocket(s);
       },
       10038},
      {"send before connecting", [] { return Send(CreateSocket(), "x", 1); }, 10057},
      {"recv before connecting",
       [] {
         char c;
         return Recv(CreateSocket(), &c, 1);
       },
       10057},
      {"recv on a non-blocking socket with nothing waiting",
       [this] {
         // Reads right after the connect, when nothing has been sent yet.
         const Socket s = AsyncClient();
         EXPECT_TRUE(WaitFor(s, kFdConnect));
         char c;
         return Recv(s, &c, 1);
       },
       kWsaEWouldBlock},
      {"bind to a port in use", [this] { return Bind(CreateSocket(), loopback_, port_); }, 10048},
      {"bind to an address of no interface here",
       [] { return Bind(CreateSocket(), InetAddr("192.0.2.1"), 0); }, 10049},
      {"accept on a socket that does not listen",
       [] { return static_cast<int>(Accept(CreateSocket())); }, 10022},
      {"connect a connected socket",
       [&] { return Connect(connected_blocking(), loopback_, port_); }, 10056},
      {"select onto no window",
       [this] { return AsyncSelect(CreateSocket(), 0, kSocketMessage, kFdRead); }, 10022},
      {"negative length", [&] { return Send(connected_blocking(), "x", -1); }, 10022},
      {"blocking connect to a closed port",
       [this] {
         const Socket probe = CreateSocket();
         Bind(probe, loopback_, 0);
         const uint16_t port = Htons(LocalPort(probe));
         CloseSocket(probe);
         return Connect(CreateSocket(), loopback_, port);
       },
       kWsaEConnRefused},
  };
  for (const Case& c : cases) {
    // The error is cleared first, so each case must set its own code and cannot pass on an earlier
    // one.
    SetLastSocketError(0);
    EXPECT_EQ(c.call(), kSocketError) << c.what;
    EXPECT_EQ(LastSocketError(), c.code) << c.what;
  }
  // LocalPort on something that is not a socket gives 0.
  EXPECT_EQ(LocalPort(99999), 0);
}

TEST(SocketLayer, CallsBeforeTheStartFailWith10093AndStartsNest) {
  // This test starts no socket layer first, so creating a socket and cleaning up both fail.
  EXPECT_EQ(CreateSocket(), kInvalidSocket);
  EXPECT_EQ(LastSocketError(), kWsaNotInitialised);
  EXPECT_EQ(CleanupSockets(), kSocketError);
  EXPECT_EQ(LastSocketError(), kWsaNotInitialised);
  // Version 0x0000 is refused with its own code and starts nothing; otherwise the two clean-ups
  // below would leave the layer running.
  EXPECT_EQ(StartSockets(0x0000), 10092);

  ASSERT_EQ(StartSockets(0x0101), 0);
  ASSERT_EQ(StartSockets(0x0101), 0);
  const Socket s = CreateSocket();
  ASSERT_NE(s, kInvalidSocket);
  // Starts are counted: after one of two clean-ups the layer still runs and the socket is still
  // usable.
  EXPECT_EQ(CleanupSockets(), 0);
  EXPECT_EQ(Bind(s, InetAddr("127.0.0.1"), 0), 0);  // one start is still in force
  EXPECT_EQ(CleanupSockets(), 0);
  // The second clean-up ends the layer, so calls fail again as not initialised.
  EXPECT_EQ(CloseSocket(s), kSocketError);
  EXPECT_EQ(LastSocketError(), kWsaNotInitialised);
  // The last clean-up closed the socket: a new start does not know it.
  ASSERT_EQ(StartSockets(0x0101), 0);
  EXPECT_EQ(CloseSocket(s), kSocketError);
  // This is the same code the failure table expects for closing something that is not a socket.
  EXPECT_EQ(LastSocketError(), 10038);
  EXPECT_EQ(CleanupSockets(), 0);
}

TEST(SocketLayer, AddressesAndByteOrder) {
  const uint32_t address = InetAddr("127.0.0.1");
  const auto* a = reinterpret_cast<const uint8_t*>(&address);
  // InetAddr returns the address in network order, so its bytes in memory read 127, 0, 0, 1.
  EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{127, 0, 0, 1}));
  EXPECT_EQ(InetAddr("0.0.0.0"), 0u);
  // Text that is not a dotted address, an empty string and null all give kInaddrNone.
  EXPECT_EQ(InetAddr("not an address"), kInaddrNone);
  EXPECT_EQ(InetAddr(""), kInaddrNone);
  EXPECT_EQ(InetAddr(nullptr), kInaddrNone);
  EXPECT_EQ(Htons(Htons(0x1234)), 0x1234);
  const uint16_t port = Htons(0x1234);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&port);
  // Htons puts the high byte first in memory, whatever order the host uses.
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x34);
}

}  // namespace
}  // namespace devado::platform
