/*
 * Builds the helpers the Win32 tests share. Dll loads DevAdo32.dll by name and fills Exports
 * through GetProcAddress. NotifyWindow makes a message-only window whose procedure finds its owner
 * through GWLP_USERDATA and records each kNotify message; RunUntil and WaitFinal then pump the
 * calling thread's queue, rechecking their condition after every dispatched message. Blocks,
 * Message, LocalRequest and SimAnswer lay out the fixed-position bytes that the send functions and
 * the simulator exchange.
 */
#include "host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace devado::win32 {
namespace {

constexpr char kClassName[] = "DevadoTestHost";
// The timer posts WM_TIMER every 50 ms, so GetMessage returns and the deadline is checked at most
// about 50 ms late.
constexpr UINT_PTR kWakeTimer = 1;
constexpr UINT kWakeMs = 50;

template <class Fn>
bool Resolve(HMODULE module, const char* name, Fn& fn) {
  // Through a plain function pointer type, as GCC asks for casts between
  // unrelated function types.
  fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  return fn != nullptr;
}

// The final states are 1, 3, 4, 6 and 7; 0, 2 and 5 mean the session is still going, so 5 gives
// false.
bool IsFinal(int32_t state) { return state == 1 || (state >= 3 && state <= 7 && state != 5); }

}  // namespace

Dll::Dll() {
  module_ = LoadLibraryA("DevAdo32.dll");
  if (module_ == nullptr) return;
  Exports& e = exports_;
  // The bitwise & runs every Resolve even after a missing export, so every field is still filled;
  // complete_ is true only when all sixteen were found.
  complete_ = Resolve(module_, "SendTrans", e.SendTrans) &
              Resolve(module_, "ReceiveTrans", e.ReceiveTrans) &
              Resolve(module_, "AbortSession", e.AbortSession) &
              Resolve(module_, "CSendTrans", e.CSendTrans) &
              Resolve(module_, "CReceiveTrans", e.CReceiveTrans) &
              Resolve(module_, "CAbortSession", e.CAbortSession) &
              Resolve(module_, "InitExtended", e.InitExtended) &
              Resolve(module_, "ModifyTrans", e.ModifyTrans) &
              Resolve(module_, "InitQuorvalentClient", e.InitQuorvalentClient) &
              Resolve(module_, "ResetTransaction", e.ResetTransaction) &
              Resolve(module_, "SendTransaction", e.SendTransaction) &
              Resolve(module_, "GetTransactionAnswer", e.GetTransactionAnswer) &
              Resolve(module_, "GetVersion", e.GetVersion) &
              Resolve(module_, "GetVersionText", e.GetVersionText) &
              Resolve(module_, "WriteToLog", e.WriteToLog) &
              Resolve(module_, "GetTransReason", e.GetTransReason);
}

Dll::~Dll() { Free(); }

bool Dll::Free() {
  if (module_ == nullptr) return true;
  // The fields are reset, so a second Free or the destructor returns true without calling
  // FreeLibrary again.
  const bool freed = FreeLibrary(module_) != 0;
  module_ = nullptr;
  exports_ = {};
  complete_ = false;
  return freed;
}

NotifyWindow::NotifyWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);  // fails harmlessly when the class exists
  window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                            nullptr);
  // This is set only after CreateWindowExA returns, so messages sent during creation find a null
  // self and go to DefWindowProcA.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NotifyWindow::~NotifyWindow() { DestroyWindow(window_); }

LRESULT CALLBACK NotifyWindow::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<NotifyWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self != nullptr && message == kNotify) {
    self->notes_.push_back({static_cast<int32_t>(wparam), static_cast<int32_t>(lparam)});
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool NotifyWindow::RunUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  // The timer wakes GetMessage, so that the deadline is seen.
  SetTimer(window_, kWakeTimer, kWakeMs, nullptr);
  MSG msg;
  // The condition is checked before the first GetMessage, so a condition already met returns at
  // once.
  bool met = done();
  while (!met && GetTickCount64() < end && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
    met = done();
  }
  KillTimer(window_, kWakeTimer);
  return met;
}

int32_t NotifyWindow::WaitFinal(int32_t handle, DWORD timeout_ms) {
  int32_t final_state = -1;
  RunUntil(
      [&] {
        for (const Notification& n : notes_) {
          // When several final notifications exist for the handle, the last one in arrival order
          // wins.
          if (n.handle == handle && IsFinal(n.state)) final_state = n.state;
        }
        return final_state != -1;
      },
      timeout_ms);
  return final_state;
}

std::vector<int32_t> NotifyWindow::States(int32_t handle) const {
  std::vector<int32_t> states;
  for (const Notification& n : notes_) {
    if (n.handle == handle) states.push_back(n.state);
  }
  return states;
}

Blocks::Blocks(int32_t port) {
  const char address[] = "127.0.0.1";
  // The 10 bytes of the address include its terminator; the port goes into bytes 52 to 55 in the
  // machine's byte order.
  std::memcpy(connection, address, sizeof address);
  std::memcpy(connection + 52, &port, 4);
  // Neither name is terminated here; bytes left unwritten stay zero from the member initializers.
  std::memcpy(logon, "user", 4);
  std::memcpy(logon + 22, "secret", 6);
}

std::string Message(const std::string& type, const std::string& data) {
  // The type is cut or space-padded to 3 bytes, so "a1" becomes "a1 ". The header is then 3 + 8 +
  // 4 + 4 + 4 + 7 = 30 bytes.
  std::string m = type.substr(0, 3);
  m.resize(3, ' ');
  return m + "TERM0001" + "0012" + "0034" + "0056" + "EXTRA  " + data;
}

std::string LocalRequest() {
  std::string m = Message("a40", std::string(100, '9'));
  // The data starts at byte 30, so bytes 83 and 88 to 93 fall inside the 100 nines of a 130-byte
  // message.
  m[83] = '0';
  m.replace(88, 6, "732862");
  return m;
}

std::string SimAnswer(const std::string& type, const std::string& data) {
  std::string upper = type;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  // The first two numbers come back swapped, 0034 before 0012, and the data is reversed: "abc"
  // gives "OK:cba".
  return upper + "TERM0001" + "0034" + "0012" + "0056" + "ANSWER " +
         "OK:" + std::string(data.rbegin(), data.rend());
}

int32_t SimPort(const char* name) {
  const char* port = std::getenv((std::string("DEVADO_SIM_") + name).c_str());
  // atoi also gives 0 for a value that is not a number.
  return port == nullptr ? 0 : std::atoi(port);
}

}  // namespace devado::win32
