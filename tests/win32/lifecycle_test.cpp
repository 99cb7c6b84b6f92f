// The DLL's life in a host process: load time, unload and reload with
// sessions open, and the stdcall convention of every export. The DLL pins
// itself at its first load: FreeLibrary leaves it where it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host.h"
#include "stack_delta.h"

namespace devado::win32 {
namespace {

constexpr int kCycles = 20;
constexpr int kSessionsPerCycle = 3;

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}

// Sessions that stay under way: the simulator named SLOW answers late.
void OpenSessions(const Dll& dll, NotifyWindow& window) {
  const Blocks blocks(SimPort("SLOW"));
  const std::string message = Message("a10", "open at unload");
  for (int i = 0; i < kSessionsPerCycle; ++i) {
    const int32_t handle =
        dll->SendTrans(blocks.connection, blocks.logon, message.data(),
                       static_cast<uint16_t>(message.size()), window.Handle(), kNotify);
    ASSERT_GE(handle, 32);
    ASSERT_TRUE(window.RunUntil([&] { return !window.States(handle).empty(); }, 30000));
    EXPECT_EQ(window.States(handle).front(), DV_ACCEPTED);
  }
}

// The times are reported, not checked: a busy machine may take long.
TEST(Lifecycle, LoadsAndStartsOnTheFirstCall) {
  const LARGE_INTEGER start = Now();
  Dll dll;
  const LARGE_INTEGER loaded = Now();
  ASSERT_TRUE(dll.Complete());
  int32_t major = 0;
  int32_t minor = 0;
  // The first call completes the start-up: the message thread runs then.
  dll->GetVersion(&major, &minor);
  const LARGE_INTEGER started = Now();
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 1);
  const double load_ms = Milliseconds(start, loaded);
  const double first_call_ms = Milliseconds(loaded, started);
  std::printf("LoadLibrary %.2f ms, first call %.2f ms\n", load_ms, first_call_ms);
}

TEST(Lifecycle, UnloadAndReloadWithSessionsOpen) {
  ASSERT_NE(SimPort("SLOW"), 0);
  NotifyWindow window;
  HMODULE first = nullptr;
  double slowest_free_ms = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    Dll dll;
    ASSERT_TRUE(dll.Complete());
    if (first == nullptr) first = dll.Module();
    // Loaded again, the library is the one that is already running.
    EXPECT_EQ(dll.Module(), first);
    OpenSessions(dll, window);
    const LARGE_INTEGER before = Now();
    ASSERT_TRUE(dll.Free());
    const double free_ms = Milliseconds(before, Now());
    if (free_ms > slowest_free_ms) slowest_free_ms = free_ms;
    // Still mapped: its thread and the sessions under way run on.
    EXPECT_EQ(GetModuleHandleA("DevAdo32.dll"), first);
  }
  std::printf("slowest FreeLibrary with sessions open: %.2f ms\n", slowest_free_ms);

  // A transaction after the last load works.
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  const Blocks blocks(SimPort("V020118"));
  const std::string message = Message("a10", "after reloads");
  const int32_t handle =
      dll->SendTrans(blocks.connection, blocks.logon, message.data(),
                     static_cast<uint16_t>(message.size()), window.Handle(), kNotify);
  ASSERT_GE(handle, 32);
  EXPECT_EQ(window.WaitFinal(handle, 60000), DV_ANSWER_READY);
}

// Loads and frees without a call in between leave the library where it
// was: the process logs one "Start" (counted by the driver).
TEST(Lifecycle, LoadAndFreeWithoutAnyCall) {
  HMODULE first = nullptr;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    Dll dll;
    ASSERT_TRUE(dll.Complete());
    if (first == nullptr) first = dll.Module();
    EXPECT_EQ(dll.Module(), first);
    ASSERT_TRUE(dll.Free());
    EXPECT_EQ(GetModuleHandleA("DevAdo32.dll"), first);
  }
}

struct StackCase {
  const char* name;
  std::vector<uint32_t> args;
};

// Every export called through its exported address many times: the stack
// pointer is where it was after each call, as stdcall promises. A cdecl
// export would leave its arguments on the stack.
TEST(Lifecycle, EveryExportIsStdcall) {
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  const std::string local = LocalRequest();
  const Blocks blocks(1);
  char buffer[1024];
  uint16_t len = sizeof buffer;
  int32_t major = 0;
  int32_t minor = 0;
  // Requests the library answers itself, so that the many sends open no
  // connection.
  TTransRecord record;
  dll->ResetTransaction(&record);
  std::memcpy(record.MsgType, local.data(), 3);
  std::memcpy(record.Ident, local.data() + 3, 8);
  record.Number1 = 12;
  record.Number2 = 34;
  record.Number3 = 56;
  std::memcpy(record.Extra, local.data() + 23, 7);
  record.DataLen = static_cast<int32_t>(local.size() - 30);
  std::memcpy(record.Data, local.data() + 30, local.size() - 30);
  const auto u = [](const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  };
  const uint32_t size = static_cast<uint32_t>(local.size());
  // ResetTransaction clears a record of its own: SendTransaction's must stay
  // the local request, or every send would open a connection that is still
  // trying again when the process exits.
  TTransRecord cleared;
  const StackCase cases[] = {
      {"SendTrans", {u(blocks.connection), u(blocks.logon), u(local.data()), size, 0, 0}},
      {"ReceiveTrans", {1, u(buffer), u(&len)}},
      {"AbortSession", {1}},
      {"CSendTrans", {u(blocks.connection), u(blocks.logon), u(local.data()), size, 0, 0}},
      {"CReceiveTrans", {1, u(buffer), u(&len)}},
      {"CAbortSession", {1}},
      {"InitExtended", {1, 2}},
      {"ModifyTrans", {1, 2, 3}},
      {"InitQuorvalentClient", {kNotify}},
      {"ResetTransaction", {u(&cleared)}},
      {"SendTransaction", {u(blocks.connection), u(blocks.logon), u(&record), 0}},
      {"GetTransactionAnswer", {1, u(&record)}},
      {"GetVersion", {u(&major), u(&minor)}},
      {"GetVersionText", {u(buffer), 100}},
      {"WriteToLog", {u("STACK"), u("x"), 1}},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const void* fn = reinterpret_cast<const void*>(GetProcAddress(dll.Module(), c.name));
    ASSERT_NE(fn, nullptr);
    for (int i = 0; i < 200; ++i) {
      len = sizeof buffer;
      ASSERT_EQ(MeasureStackDelta(fn, c.args.data(), static_cast<int32_t>(c.args.size())), 0);
    }
  }
}

// The measure itself tells the conventions apart.
extern "C" int32_t __cdecl CdeclAdd(int32_t a, int32_t b) { return a + b; }
extern "C" int32_t __stdcall StdcallAdd(int32_t a, int32_t b) { return a + b; }

TEST(Lifecycle, StackMeasureSeesACdeclCallee) {
  const uint32_t args[] = {1, 2};
  EXPECT_EQ(MeasureStackDelta(reinterpret_cast<const void*>(&CdeclAdd), args, 2), -8);
  EXPECT_EQ(MeasureStackDelta(reinterpret_cast<const void*>(&StdcallAdd), args, 2), 0);
}

}  // namespace
}  // namespace devado::win32
