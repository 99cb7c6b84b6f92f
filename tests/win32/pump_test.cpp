// ReceiveTrans's pump in a Win32 host, and the exports by their published
// ordinals.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace devado::win32 {
namespace {

constexpr DWORD kWaitMs = 60000;
constexpr UINT kCommand = WM_USER + 100;  // what a till's worker posts to its own thread

std::vector<std::pair<UINT, WPARAM>> g_seen;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= WM_USER) {
    g_seen.emplace_back(message, wparam);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND RecordingWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "DevadoRecordingWindow";
  RegisterClassA(&wc);
  return CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         wc.hInstance, nullptr);
}

// A command the till posted to its own thread (no window) before it asked
// for a session's outcome: still queued afterwards, for its own loop.
// Window messages around it are dispatched once each; one of the same
// number behind it waits for the loop too, in its order.
TEST(Pump, ThreadMessagesStayQueuedWindowMessagesAreDispatched) {
  ASSERT_NE(SimPort("SLOW"), 0);
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  const Blocks blocks(SimPort("SLOW"));
  const std::string message = Message("a10", "thread message");
  const int32_t handle = dll->SendTrans(blocks.connection, blocks.logon, message.data(),
                                        static_cast<uint16_t>(message.size()), 0, 0);
  ASSERT_GE(handle, 32);
  char answer[DV_MAX_MESSAGE];
  uint16_t len = sizeof answer;
  const ULONGLONG deadline = GetTickCount64() + kWaitMs;
  while (dll->CReceiveTrans(handle, answer, &len) != DV_ACCEPTED) {
    ASSERT_LT(GetTickCount64(), deadline);
    Sleep(10);
  }
  g_seen.clear();
  const HWND window = RecordingWindow();
  ASSERT_TRUE(PostMessageA(window, WM_USER + 50, 1, 0));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), kCommand, 7, 8));
  ASSERT_TRUE(PostMessageA(window, kCommand, 2, 0));
  ASSERT_TRUE(PostMessageA(window, WM_USER + 200, 3, 0));

  EXPECT_EQ(dll->ReceiveTrans(handle, answer, &len), DV_ACCEPTED);
  using Seen = std::vector<std::pair<UINT, WPARAM>>;
  EXPECT_EQ(g_seen, (Seen{{WM_USER + 50, 1}, {WM_USER + 200, 3}}));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, kCommand, kCommand, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(msg.lParam, 8);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, kCommand, kCommand, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, window);
  DispatchMessageA(&msg);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, 0x7FFF, PM_REMOVE));
  EXPECT_EQ(g_seen, (Seen{{WM_USER + 50, 1}, {WM_USER + 200, 3}, {kCommand, 2}}));
  DestroyWindow(window);
  EXPECT_EQ(dll->AbortSession(handle), 0);
}

// The ordinals docs/windows.md and the header publish; a host that imports by
// ordinal reaches the same functions as by name.
TEST(Ordinals, EveryExportUnderItsPublishedOrdinal) {
  const char* const published[] = {"SendTrans",        "ReceiveTrans",    "AbortSession",
                                   "CSendTrans",       "CReceiveTrans",   "CAbortSession",
                                   "InitExtended",     "ModifyTrans",     "InitQuorvalentClient",
                                   "ResetTransaction", "SendTransaction", "GetTransactionAnswer",
                                   "GetVersion",       "GetVersionText",  "WriteToLog"};
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  WORD ordinal = 1;
  for (const char* name : published) {
    SCOPED_TRACE(name);
    const FARPROC by_name = GetProcAddress(dll.Module(), name);
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(GetProcAddress(dll.Module(), MAKEINTRESOURCEA(ordinal)), by_name);
    ++ordinal;
  }
}

}  // namespace
}  // namespace devado::win32
