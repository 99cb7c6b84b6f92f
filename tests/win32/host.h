// What a Win32 host does around the library in these tests: loads the DLL
// and resolves every export with the header's pointer types, owns a window
// of its own class for the notifications and runs a GetMessage loop.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devado32.h"

namespace devado::win32 {

inline constexpr UINT kNotify = 1034;

struct Exports {
  DvSendTransFn SendTrans;
  DvReceiveTransFn ReceiveTrans;
  DvAbortSessionFn AbortSession;
  DvCSendTransFn CSendTrans;
  DvCReceiveTransFn CReceiveTrans;
  DvCAbortSessionFn CAbortSession;
  DvInitExtendedFn InitExtended;
  DvModifyTransFn ModifyTrans;
  DvInitQuorvalentClientFn InitQuorvalentClient;
  DvResetTransactionFn ResetTransaction;
  DvSendTransactionFn SendTransaction;
  DvGetTransactionAnswerFn GetTransactionAnswer;
  DvGetVersionFn GetVersion;
  DvGetVersionTextFn GetVersionText;
  DvWriteToLogFn WriteToLog;
  DvGetTransReasonFn GetTransReason;
};

// DevAdo32.dll loaded from the test's folder, as a host that ships it
// beside its executable does.
class Dll {
 public:
  Dll();
  ~Dll();
  Dll(const Dll&) = delete;
  Dll& operator=(const Dll&) = delete;

  // Every export was found.
  bool Complete() const { return complete_; }
  HMODULE Module() const { return module_; }
  const Exports* operator->() const { return &exports_; }
  // FreeLibrary now; false when it failed.
  bool Free();

 private:
  HMODULE module_ = nullptr;
  Exports exports_{};
  bool complete_ = false;
};

struct Notification {
  int32_t state;
  int32_t handle;
};

// A message-only window of a registered class: without a display, Wine
// makes no other kind.
class NotifyWindow {
 public:
  NotifyWindow();
  ~NotifyWindow();
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;

  DvWindow Handle() const { return reinterpret_cast<DvWindow>(window_); }

  // Runs the thread's GetMessage loop until done() holds; false after
  // timeout_ms.
  bool RunUntil(const std::function<bool()>& done, DWORD timeout_ms);
  // Waits for a notification of a final state (1, 3, 4, 6 or 7) for the
  // handle and returns it; -1 after timeout_ms.
  int32_t WaitFinal(int32_t handle, DWORD timeout_ms);
  std::vector<int32_t> States(int32_t handle) const;
  // Forgets the notifications so far: a library loaded again hands out the
  // same handles.
  void Forget() { notes_.clear(); }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  std::vector<Notification> notes_;
};

// The connection and logon blocks of the send functions.
struct Blocks {
  uint8_t connection[56] = {};
  uint8_t logon[44] = {};
  explicit Blocks(int32_t port);
};

// A transaction message: 30 header bytes and the data.
std::string Message(const std::string& type, const std::string& data);
// An "a40" request that the library answers itself.
std::string LocalRequest();
// The simulator's answer to Message(type, data): the type in capitals, the
// numbers exchanged, "ANSWER ", then "OK:" and the data reversed.
std::string SimAnswer(const std::string& type, const std::string& data);

// The port of the simulator the test driver started as NAME
// (DEVADO_SIM_NAME); 0 when there is none.
int32_t SimPort(const char* name);

}  // namespace devado::win32
