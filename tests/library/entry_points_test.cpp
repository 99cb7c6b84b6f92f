// The transaction entry points: the local answer, collecting, aborting,
// message pumping and bad input.
#include <gtest/gtest.h>

#include <string>

#include "devado32.h"
#include "library/host.h"
#include "platform/window.h"
#include "testing/script_server.h"

namespace devado::test_support {
namespace {

// An "a40" request that is answered locally: code 732862 at byte 88.
std::string LocalRequest(char byte83 = '0', const std::string& type = "a40", size_t code_at = 88) {
  std::string m = Message(type, std::string(100, '9'));
  // The byte at 83 decides whether the request is answered locally: OtherRequestsGoToTheServer
  // shows that '1' and '2' send it to the server, while the default '0' keeps it local.
  m[83] = byte83;
  // Overwrites six bytes at code_at with the code. Moving it to 86 in an "a41" request still gives
  // a local answer: on port 1, where nothing listens, that session ends with 1 rather than 6.
  m.replace(code_at, 6, "732862");
  return m;
}

// notify defaults to kNotify. Callers pass window 0 and notify 0 when they follow the session only
// through the return codes.
int32_t SendTo(const Blocks& blocks, const std::string& m, DvWindow window,
               uint16_t notify = kNotify) {
  return SendTrans(blocks.connection, blocks.logon, m.data(), static_cast<uint16_t>(m.size()),
                   window, notify);
}

TEST(LocalAnswer, A40IsAnsweredWithoutConnecting) {
  ScriptServer server;
  HostWindow host;
  Blocks blocks("127.0.0.1", server.Port());
  const std::string request = LocalRequest();
  const int32_t h = SendTo(blocks, request, host.Window());
  ASSERT_GE(h, 32);
  ASSERT_TRUE(host.WaitState(h, 1));
  // The window sees state 2 and then state 1. It does not see the connecting steps that a server
  // exchange would post.
  EXPECT_EQ(host.States(h), (std::vector<int32_t>{2, 1}));
  // A 100 ms accept that times out shows that the local answer opened no connection at all.
  EXPECT_FALSE(server.Accept(100));

  char buffer[1024];
  uint16_t len = sizeof buffer;
  ASSERT_EQ(ReceiveTrans(h, buffer, &len), 1);
  // A local answer is always 162 bytes, whatever request filler Message puts in.
  ASSERT_EQ(len, 162);
  const std::string answer(buffer, len);
  EXPECT_EQ(answer.substr(0, 3), "A40");
  EXPECT_EQ(answer.substr(3, 8), request.substr(3, 8));
  // The two four-byte fields at 11 and 15 are swapped between request and answer, as a server's
  // answer does when it exchanges the numbers.
  EXPECT_EQ(answer.substr(11, 4), request.substr(15, 4));
  EXPECT_EQ(answer.substr(15, 4), request.substr(11, 4));
  EXPECT_EQ(answer.substr(19, 38), request.substr(19, 38));
  EXPECT_EQ(answer[57], '4');
  EXPECT_EQ(answer.substr(58, 6), "000000");
  EXPECT_EQ(answer.substr(64, 29), std::string(29, ' '));
  EXPECT_EQ(answer.substr(93, 5), "00000");
  EXPECT_EQ(answer.substr(98, 8), std::string(8, ' '));
  EXPECT_EQ(answer.substr(106, 10), std::string(10, '0'));
  EXPECT_EQ(answer.substr(116, 8), std::string(8, ' '));
  EXPECT_EQ(answer.substr(124, 2), "00");
  EXPECT_EQ(answer.substr(126, 32), "Konto / kredit?" + std::string(17, ' '));
  EXPECT_EQ(answer.substr(158, 4), "0000");
  EXPECT_EQ(CountLog("DEVADO", request), 1u);
  EXPECT_EQ(CountLog("DEVADO", answer), 1u);

  // No server version: the release is the delayed one, so a second call
  // still finds the answer, cut to the buffer given.
  len = 100;
  // With len set to 100, the call still returns 1 but copies only the first 100 bytes and sets len
  // to 100.
  EXPECT_EQ(ReceiveTrans(h, buffer, &len), 1);
  EXPECT_EQ(len, 100);
  EXPECT_EQ(std::string(buffer, 100), answer.substr(0, 100));
  // Pumping lets the delayed release run. After that the handle is unknown and CReceiveTrans gives
  // 8.
  EXPECT_TRUE(host.PumpUntil([&] { return CReceiveTrans(h, buffer, &len) == 8; }));
}

TEST(LocalAnswer, OtherRequestsGoToTheServer) {
  struct Case {
    std::string request;
  };
  // Byte 83 set to '1' or '2', the type in capitals, and "a41" with its code at 88: each of these
  // must make the library connect.
  const Case cases[] = {{LocalRequest('1')},
                        {LocalRequest('2')},
                        {LocalRequest('0', "A40")},
                        {LocalRequest('0', "a41", 88)}};
  for (const Case& c : cases) {
    ScriptServer server;
    HostWindow host;
    Blocks blocks("127.0.0.1", server.Port());
    const int32_t h = SendTo(blocks, c.request, host.Window());
    ASSERT_GE(h, 32);
    EXPECT_TRUE(server.Accept()) << c.request.substr(0, 3);
    EXPECT_EQ(AbortSession(h), 0);
  }
  HostWindow host;
  // Nothing listens on port 1, so reaching state 1 here proves the answer came without a
  // connection.
  Blocks blocks("127.0.0.1", 1);
  const int32_t h = SendTo(blocks, LocalRequest('0', "a41", 86), host.Window());
  EXPECT_TRUE(host.WaitState(h, 1));
  EXPECT_EQ(CAbortSession(h), 0);
}

TEST(EntryPoints, ReceiveOnASessionUnderWayPumpsOnlyUserMessages) {
  ScriptServer server;
  int user = 0, system = 0;
  const platform::Window window =
      platform::CreateHiddenWindow([&](const platform::Msg& m) -> intptr_t {
        if (m.message == 2000) ++user;
        if (m.message == 500) ++system;
        return 0;
      });
  Blocks blocks("127.0.0.1", server.Port());
  const int32_t h = SendTo(blocks, Message(), 0, 0);
  ASSERT_TRUE(server.Accept());
  platform::PostWindowMessage(window, 2000, 0, 0);
  platform::PostWindowMessage(window, 500, 0, 0);
  char buffer[16];
  uint16_t len = sizeof buffer;
  // While the session is under way, ReceiveTrans returns 0 and dispatches the pending user message
  // 2000 once.
  EXPECT_EQ(ReceiveTrans(h, buffer, &len), 0);
  EXPECT_EQ(user, 1);
  EXPECT_EQ(system, 0);
  platform::Msg m;
  // Message 500 was left in the queue: peeking with removal finds it still there.
  EXPECT_TRUE(platform::PeekNextMessage(m, 500, 500, true));
  // No "READY" yet, so the server counts as old; an abort ends the session
  // all the same, and its handle with it.
  EXPECT_EQ(AbortSession(h), 0);
  // The first abort dropped the handle, so a second abort meets an unknown handle and gives 8.
  EXPECT_EQ(AbortSession(h), 8);
  platform::DestroyHiddenWindow(window);
}

TEST(EntryPoints, AbortsAreLoggedByCaller) {
  ScriptServer server;
  Blocks blocks("127.0.0.1", server.Port());
  const size_t app = CountLog("DEVADO", "Aborted by application");
  const size_t morint = CountLog("DEVADO", "Aborted by Morint");
  const int32_t a = SendTo(blocks, Message(), 0, 0);
  const int32_t b = SendTo(blocks, Message(), 0, 0);
  // Handles are handed out consecutively: the second send gets the first handle plus one.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(AbortSession(a), 0);
  EXPECT_EQ(CAbortSession(b), 0);
  EXPECT_EQ(CAbortSession(b), 8);
  // Each of AbortSession and CAbortSession writes its own log line once. The second, failed
  // CAbortSession adds nothing.
  EXPECT_EQ(CountLog("DEVADO", "Aborted by application"), app + 1);
  EXPECT_EQ(CountLog("DEVADO", "Aborted by Morint"), morint + 1);
}

TEST(EntryPoints, UnknownHandlesGiveEight) {
  char buffer[4];
  uint16_t len = sizeof buffer;
  // 0, 1 and 31 are below the first session handle, 32. -5 and the largest int32 were never
  // issued. All four entry points give 8 for each of them.
  for (int32_t h : {0, 1, 31, -5, 2147483647}) {
    EXPECT_EQ(ReceiveTrans(h, buffer, &len), 8);
    EXPECT_EQ(CReceiveTrans(h, buffer, &len), 8);
    EXPECT_EQ(AbortSession(h), 8);
    EXPECT_EQ(CAbortSession(h), 8);
  }
}

TEST(EntryPoints, BadInputIsRefusedWithZero) {
  Blocks good("127.0.0.1", 9);
  const std::string m = Message();
  const auto len = static_cast<uint16_t>(m.size());
  // Null connection, logon or message, a 1025-byte message (one over the 1024 limit) and an empty
  // address are all refused with 0 before any session exists.
  EXPECT_EQ(SendTrans(nullptr, good.logon, m.data(), len, 0, 0), 0);
  EXPECT_EQ(SendTrans(good.connection, nullptr, m.data(), len, 0, 0), 0);
  EXPECT_EQ(SendTrans(good.connection, good.logon, nullptr, len, 0, 0), 0);
  EXPECT_EQ(SendTrans(good.connection, good.logon, nullptr, 0, 0, 0), 0);
  const std::string too_long(1025, 'x');
  EXPECT_EQ(SendTrans(good.connection, good.logon, too_long.data(), 1025, 0, 0), 0);
  Blocks empty("", 9);
  EXPECT_EQ(SendTrans(empty.connection, empty.logon, m.data(), len, 0, 0), 0);
  EXPECT_TRUE(LogHas("No address specified"));
  // Handle 0 gives 8 even with null buffer and length pointers.
  EXPECT_EQ(ReceiveTrans(0, nullptr, nullptr), 8);
}

TEST(EntryPoints, NonDottedAddressFailsLaterAndPortOutsideItsRangeAtOnce) {
  // Names are not looked up: the address becomes 255.255.255.255, which
  // this system refuses at once (the send gives 0) or the connection fails
  // later (the session ends with 6).
  HostWindow host;
  Blocks named("localhost", 9);
  const int32_t h = SendTo(named, Message(), host.Window());
  if (h == 0) {
    EXPECT_TRUE(LogHas("Connecting to Server at localhost Winsock port: 9"));
  } else {
    EXPECT_TRUE(host.WaitState(h, 6));
  }

  // A port is not taken modulo 65536: the send fails as for an empty
  // address, and the log names the port.
  ScriptServer server;
  // 65536 * 3 plus the server's port would reach the server if taken modulo 65536. 0 and -1 lie
  // below the range.
  for (int32_t port : {65536 * 3 + server.Port(), 99999, 0, -1}) {
    Blocks wide("127.0.0.1", port);
    EXPECT_EQ(SendTo(wide, Message(), 0, 0), 0) << port;
    EXPECT_TRUE(LogHas("Port " + std::to_string(port) + " outside 1 to 65535")) << port;
  }
  // Nothing connected, so none of the four ports was wrapped into range.
  EXPECT_FALSE(server.Accept(200));
}

TEST(EntryPoints, ForwardingOnlyEntriesAnswerMinusOneWithoutTheLibrary) {
  // Both calls return -1. InitQuorvalentClient returns 0 instead.
  EXPECT_EQ(InitExtended(1, 2), -1);
  EXPECT_EQ(ModifyTrans(1, 2, 3), -1);
  EXPECT_EQ(InitQuorvalentClient(1034), 0);
}

TEST(WriteToLogExport, RefusesNullData) {
  // Null data gives 1 and writes nothing. Real data gives 0, and its record is then found exactly
  // once under "HOSTAP".
  EXPECT_EQ(WriteToLog("HOSTAP", nullptr, 5), 1);
  EXPECT_EQ(WriteToLog("HOSTAP", "abc", 3), 0);
  EXPECT_EQ(CountLog("HOSTAP", "abc"), 1u);
}

}  // namespace
}  // namespace devado::test_support
