// Transactions from a Win32 host through the loaded DLL to the simulator:
// the three forms of the exchange, a fault of each kind, the record API, the
// local answer and the host's own log records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host.h"

namespace devado::win32 {
namespace {

constexpr DWORD kExchangeTimeoutMs = 60000;
constexpr char kData[] = "hello windows";

struct Outcome {
  int32_t final_state;
  int32_t reason;  // GetTransReason at the final notification
  std::string reason_text;
  int32_t collected;
  std::string answer;
  std::vector<int32_t> states;
};

// One transaction to the simulator named `sim`, waited for on the window and
// collected with ReceiveTrans.
Outcome Transact(const char* sim) {
  Dll dll;
  EXPECT_TRUE(dll.Complete());
  if (!dll.Complete()) return {};
  NotifyWindow window;
  const Blocks blocks(SimPort(sim));
  const std::string message = Message("a10", kData);
  const int32_t handle =
      dll->SendTrans(blocks.connection, blocks.logon, message.data(),
                     static_cast<uint16_t>(message.size()), window.Handle(), kNotify);
  EXPECT_GE(handle, 32);
  Outcome o;
  o.final_state = window.WaitFinal(handle, kExchangeTimeoutMs);
  char text[256] = {};
  o.reason = dll->GetTransReason(handle, text, sizeof text);
  o.reason_text = text;
  char buffer[1024];
  uint16_t len = sizeof buffer;
  o.collected = dll->ReceiveTrans(handle, buffer, &len);
  if (o.collected == DV_ANSWER_READY) o.answer.assign(buffer, len);
  o.states = window.States(handle);
  return o;
}

// The connection lost: a socket error of the Windows Sockets numbering,
// whichever, or the server's close (a reset is reported as one by Wine).
constexpr int32_t kConnectionLost = 0;

struct Case {
  const char* sim;  // the simulator's name, and the case's
  int32_t final_state;
  int32_t reason;
};

class Exchange : public ::testing::TestWithParam<Case> {};

TEST_P(Exchange, EndsInTheExpectedState) {
  const Case& c = GetParam();
  ASSERT_NE(SimPort(c.sim), 0) << "no simulator " << c.sim;
  const Outcome o = Transact(c.sim);
  EXPECT_EQ(o.final_state, c.final_state);
  if (c.reason == kConnectionLost) {
    EXPECT_TRUE((o.reason >= 10000 && o.reason < 12000) || o.reason == DV_REASON_DISCONNECTED)
        << o.reason << " " << o.reason_text;
  } else {
    EXPECT_EQ(o.reason, c.reason) << o.reason_text;
  }
  EXPECT_FALSE(o.reason_text.empty());
  EXPECT_EQ(o.collected, c.final_state);
  if (c.final_state == DV_ANSWER_READY) {
    EXPECT_EQ(o.answer, SimAnswer("a10", kData));
    // Accepted first, then answered: both posted to the window.
    ASSERT_GE(o.states.size(), 2u);
    EXPECT_EQ(o.states.front(), DV_ACCEPTED);
    EXPECT_EQ(o.states.back(), DV_ANSWER_READY);
  }
}

// The simulators the driver starts under these names (tests/wine). They read
// client frames strictly; NOISE sends noise and the answer in one write,
// RESETAFTER resets the connection right after the answer.
constexpr int32_t kAnswer = DV_REASON_ANSWER_READY;
const Case kForms[] = {{"OLD", 1, kAnswer}, {"V020117", 1, kAnswer}, {"V020118", 1, kAnswer}};
const Case kFaults[] = {
    {"SILENT", 6, DV_REASON_NO_READY},
    {"NOREADY", 6, DV_REASON_NO_READY},
    {"CLOSE", 4, DV_REASON_DISCONNECTED},
    {"NAK", 3, DV_REASON_NAK_LIMIT},
    {"ERROR", 7, DV_REASON_SERVER_ERROR},
    {"LOGONERROR", 6, DV_REASON_LOGON_REFUSED},
    {"ENQ", 1, kAnswer},
    {"SHORT", 1, kAnswer},
    {"LONG", 7, DV_REASON_ANSWER_TOO_LONG},
    {"DAMAGE", 1, kAnswer},
    {"BADSEAL", 1, kAnswer},
    {"SPLIT", 1, kAnswer},
    {"TWOFRAMES", 1, kAnswer},
    {"NOISE", 1, kAnswer},
    {"REPEATACK", 1, kAnswer},
    {"RESETAFTER", 4, kConnectionLost},
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.sim; }

INSTANTIATE_TEST_SUITE_P(Forms, Exchange, ::testing::ValuesIn(kForms), CaseName);
INSTANTIATE_TEST_SUITE_P(Faults, Exchange, ::testing::ValuesIn(kFaults), CaseName);

// A send that gives no handle leaves its cause in GetLastError, as
// GetTransReason numbers them; a refused connection ends with its socket
// error; an aborted session is gone at once.
TEST(Causes, SendRefusalsAndSocketErrors) {
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  NotifyWindow window;
  const std::string message = Message("a10", kData);
  Blocks named(1);
  std::memcpy(named.connection, "localhost", 10);
  SetLastError(0);
  EXPECT_EQ(dll->SendTrans(named.connection, named.logon, message.data(),
                           static_cast<uint16_t>(message.size()), 0, 0),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(DV_REASON_ADDRESS));
  const std::string too_long(1025, 'x');
  EXPECT_EQ(dll->SendTrans(named.connection, named.logon, too_long.data(), 1025, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(DV_REASON_BAD_REQUEST));

  const Blocks nowhere(1);  // nothing listens there
  const int32_t handle =
      dll->SendTrans(nowhere.connection, nowhere.logon, message.data(),
                     static_cast<uint16_t>(message.size()), window.Handle(), kNotify);
  ASSERT_GE(handle, 32);
  ASSERT_EQ(window.WaitFinal(handle, kExchangeTimeoutMs), DV_NO_CONNECTION);
  char text[256] = {};
  EXPECT_EQ(dll->GetTransReason(handle, text, sizeof text), 10061);
  EXPECT_STREQ(text, "No connection after 4 tries: Error 10061 (Connection refused) connecting");
  char buffer[16];
  uint16_t len = sizeof buffer;
  EXPECT_EQ(dll->ReceiveTrans(handle, buffer, &len), DV_NO_CONNECTION);
  // Without a "READY" the server counts as one below 020117: the session,
  // and its cause, stay until the delayed release.
  EXPECT_EQ(dll->GetTransReason(handle, nullptr, 0), 10061);
}

TEST(Causes, AbortEndsTheSessionAtOnce) {
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  NotifyWindow window;
  const std::string message = Message("a10", kData);
  const Blocks silent(SimPort("SILENT"));  // connects, never says READY
  const int32_t handle =
      dll->SendTrans(silent.connection, silent.logon, message.data(),
                     static_cast<uint16_t>(message.size()), window.Handle(), kNotify);
  ASSERT_GE(handle, 32);
  EXPECT_EQ(dll->AbortSession(handle), 0);
  // Longer than the wait for "READY" and its reconnections (50 ms seconds).
  window.RunUntil([] { return false; }, 1500);
  EXPECT_TRUE(window.States(handle).empty());
  char buffer[16];
  uint16_t len = sizeof buffer;
  EXPECT_EQ(dll->ReceiveTrans(handle, buffer, &len), DV_NO_SESSION);
  EXPECT_EQ(dll->AbortSession(handle), DV_NO_SESSION);
  EXPECT_EQ(dll->GetTransReason(handle, nullptr, 0), -1);
}

// Run by the driver with a Devado.ini in the Windows directory that sets
// InstalledBy to 1: every frame then takes 10 cipher passes, as the
// simulator named PASSES10 does.
TEST(Config, DevadoIniSelectsTenPasses) {
  ASSERT_NE(SimPort("PASSES10"), 0);
  const Outcome o = Transact("PASSES10");
  EXPECT_EQ(o.final_state, DV_ANSWER_READY);
  EXPECT_EQ(o.answer, SimAnswer("a10", kData));
}

TEST(Records, SendTransactionAndGetTransactionAnswer) {
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  NotifyWindow window;
  EXPECT_EQ(dll->InitQuorvalentClient(kNotify), 0);
  TTransRecord record;
  std::memset(&record, 0x55, sizeof record);
  dll->ResetTransaction(&record);
  std::memcpy(record.MsgType, "a10", 3);
  std::memcpy(record.Ident, "TERM0001", 8);
  record.Number1 = 12;
  record.Number2 = 34;
  record.Number3 = 56;
  std::memcpy(record.Extra, "EXTRA  ", 7);
  record.DataLen = static_cast<int32_t>(std::strlen(kData));
  std::memcpy(record.Data, kData, std::strlen(kData));

  const Blocks blocks(SimPort("V020118"));
  const int32_t handle =
      dll->SendTransaction(blocks.connection, blocks.logon, &record, window.Handle());
  ASSERT_GE(handle, 32);
  ASSERT_EQ(window.WaitFinal(handle, kExchangeTimeoutMs), DV_ANSWER_READY);
  TTransRecord answer;
  ASSERT_EQ(dll->GetTransactionAnswer(handle, &answer), DV_ANSWER_READY);
  EXPECT_STREQ(answer.MsgType, "A10");
  EXPECT_STREQ(answer.Ident, "TERM0001");
  // The record gives the numbers back in the request's order.
  EXPECT_EQ(answer.Number1, 12);
  EXPECT_EQ(answer.Number2, 34);
  EXPECT_EQ(answer.Number3, 56);
  const std::string data(reinterpret_cast<const char*>(answer.Data),
                         static_cast<size_t>(answer.DataLen));
  const std::string sent = kData;
  EXPECT_EQ(data, "OK:" + std::string(sent.rbegin(), sent.rend()));
  EXPECT_EQ(dll->GetTransactionAnswer(handle, &answer), DV_NO_SESSION);
}

TEST(LocalAnswer, A40IsAnsweredWithoutAServer) {
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  NotifyWindow window;
  const Blocks nowhere(1);  // nothing listens there
  const std::string request = LocalRequest();
  const int32_t handle =
      dll->SendTrans(nowhere.connection, nowhere.logon, request.data(),
                     static_cast<uint16_t>(request.size()), window.Handle(), kNotify);
  ASSERT_GE(handle, 32);
  ASSERT_EQ(window.WaitFinal(handle, kExchangeTimeoutMs), DV_ANSWER_READY);
  EXPECT_EQ(window.States(handle), (std::vector<int32_t>{DV_ACCEPTED, DV_ANSWER_READY}));
  char buffer[1024];
  uint16_t len = sizeof buffer;
  ASSERT_EQ(dll->ReceiveTrans(handle, buffer, &len), DV_ANSWER_READY);
  ASSERT_EQ(len, 162);
  EXPECT_EQ(std::string(buffer, 3), "A40");
  EXPECT_EQ(std::string(buffer + 126, 15), "Konto / kredit?");
}

// The driver reads the record back with the Linux log tool.
TEST(HostLog, WriteToLogAppendsTheHostsRecord) {
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  const char text[] = "host record \x01 from Win32";
  EXPECT_EQ(dll->WriteToLog("WINHOST", text, static_cast<int32_t>(sizeof text - 1)), 0);
  EXPECT_EQ(dll->WriteToLog(nullptr, text, 4), 1);
}

TEST(Version, ExportsAndResourceAgree) {
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  int32_t major = -1;
  int32_t minor = -1;
  dll->GetVersion(&major, &minor);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 1);
  char text[100] = {};
  EXPECT_GT(dll->GetVersionText(text, sizeof text - 1), 0);
  EXPECT_STREQ(text, "QuorvalentClient 2.1.17\r\n");

  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(dll.Module(), path, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_len = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_len));
  EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 1u);
  EXPECT_EQ(fixed->dwFileVersionLS, 17u << 16);
}

}  // namespace
}  // namespace devado::win32
