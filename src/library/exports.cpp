// The exported C functions. Each is a thin wrapper that completes the
// start-up on the first call and keeps every C++ exception inside the
// library: a host gets a result code, never an unwind. Where the library's
// thread cannot run (under the loader lock, at the process's exit) an export
// that needs it is refused at once rather than left to wait for ever.
#include <exception>
#include <type_traits>

#include "devado32.h"
#include "library/call_gate.h"
#include "library/entry_points.h"
#include "library/records.h"
#include "library/startup.h"
#include "library/version.h"
#include "log/log.h"
#include "platform/loader.h"

namespace {

using devado::Needs;

// `refused`: the result where the call may not run; `failed`: where it
// raised. The result type is the wrapped call's, so that a named code
// converts to it.
template <class F>
std::invoke_result_t<F&> Guarded(const char* name, Needs needs, std::invoke_result_t<F&> refused,
                                 std::invoke_result_t<F&> failed, F&& f) {
  const devado::Gate gate = devado::CallGate();
  if (gate == devado::Gate::kProcessExit) {
    // The other threads are gone, perhaps holding a lock of the library:
    // nothing here may log or take one. The caller is in a detach, under
    // the loader lock, and the last error says so.
    if (needs != Needs::kNothing) {
      devado::platform::SetLastSystemError(devado::platform::kErrorPossibleDeadlock);
      return refused;
    }
    try {
      return f();
    } catch (...) {
      return failed;
    }
  }
  const devado::CallInProgress call;
  try {
    if (gate == devado::Gate::kLoaderLock) {
      if (needs == Needs::kThread) {
        devado::RefuseUnderLoaderLock(name);
        return refused;
      }
      return f();
    }
    if (!devado::CompleteStartup() && needs == Needs::kThread) {
      devado::RefuseStartupIncomplete(name);
      return refused;
    }
    devado::ReportLogTroubleToEventLog();
    return f();
  } catch (const std::exception& e) {
    devado::LogText(e.what());
  } catch (...) {
    devado::LogText("Unexpected failure");
  }
  return failed;
}

template <class F>
void Guarded(const char* name, Needs needs, F&& f) {
  Guarded(name, needs, 0, 0, [&] {
    f();
    return 0;
  });
}

// A send that gives no handle leaves its cause where the system keeps a
// caller's last error (Windows' GetLastError), as the log has it; a refusal
// by the gate leaves its own. All of it within the call, as counted for the
// process's exit: the cause is kept per thread.
template <class F>
int32_t Send(const char* name, F&& f) {
  return Guarded(name, Needs::kThread, devado::kNoHandle, devado::kNoHandle, [&] {
    devado::NoteSendRefusal(0);
    const int32_t handle = f();
    const int32_t cause = devado::SendRefusal();
    if (handle == devado::kNoHandle && cause != 0)
      devado::platform::SetLastSystemError(static_cast<uint32_t>(cause));
    return handle;
  });
}

}  // namespace

extern "C" {

DEVADO_API int32_t DEVADO_CALL SendTrans(const void* connection, const void* logon,
                                         const void* message, uint16_t message_len,
                                         DvWindow notify_wnd, uint16_t notify_msg) {
  return Send("SendTrans", [&] {
    return devado::DoSendTrans(connection, logon, message, message_len, notify_wnd, notify_msg);
  });
}

DEVADO_API int32_t DEVADO_CALL ReceiveTrans(int32_t handle, void* buffer, uint16_t* buffer_len) {
  return Guarded("ReceiveTrans", Needs::kThread, devado::kRefused, DV_NO_SESSION,
                 [&] { return devado::DoReceiveTrans(handle, buffer, buffer_len); });
}

DEVADO_API int32_t DEVADO_CALL AbortSession(int32_t handle) {
  return Guarded("AbortSession", Needs::kThread, devado::kRefused, DV_NO_SESSION,
                 [&] { return devado::DoAbortSession(handle); });
}

DEVADO_API int32_t DEVADO_CALL CSendTrans(const void* connection, const void* logon,
                                          const void* message, uint16_t message_len,
                                          DvWindow notify_wnd, uint16_t notify_msg) {
  return Send("CSendTrans", [&] {
    return devado::DoCSendTrans(connection, logon, message, message_len, notify_wnd, notify_msg);
  });
}

DEVADO_API int32_t DEVADO_CALL CReceiveTrans(int32_t handle, void* buffer, uint16_t* buffer_len) {
  return Guarded("CReceiveTrans", Needs::kThread, devado::kRefused, DV_NO_SESSION,
                 [&] { return devado::DoCReceiveTrans(handle, buffer, buffer_len); });
}

DEVADO_API int32_t DEVADO_CALL CAbortSession(int32_t handle) {
  return Guarded("CAbortSession", Needs::kThread, devado::kRefused, DV_NO_SESSION,
                 [&] { return devado::DoCAbortSession(handle); });
}

DEVADO_API int32_t DEVADO_CALL InitExtended(intptr_t value, uint16_t option) {
  return Guarded("InitExtended", Needs::kThread, devado::kNotForwarded, devado::kNotForwarded,
                 [&] { return devado::DoInitExtended(value, option); });
}

DEVADO_API int32_t DEVADO_CALL ModifyTrans(intptr_t first, intptr_t second, intptr_t third) {
  return Guarded("ModifyTrans", Needs::kThread, devado::kNotForwarded, devado::kNotForwarded,
                 [&] { return devado::DoModifyTrans(first, second, third); });
}

DEVADO_API int32_t DEVADO_CALL InitQuorvalentClient(int32_t notify_message) {
  return Guarded("InitQuorvalentClient", Needs::kNothing, 0, 0, [&] {
    devado::SetNotifyMessage(notify_message);
    return 0;
  });
}

DEVADO_API void DEVADO_CALL ResetTransaction(TTransRecord* record) {
  Guarded("ResetTransaction", Needs::kNothing, [&] { devado::DoResetTransaction(record); });
}

DEVADO_API int32_t DEVADO_CALL SendTransaction(const void* connection, const void* logon,
                                               TTransRecord* record, DvWindow notify_wnd) {
  return Send("SendTransaction",
              [&] { return devado::DoSendTransaction(connection, logon, record, notify_wnd); });
}

DEVADO_API int32_t DEVADO_CALL GetTransactionAnswer(int32_t handle, TTransRecord* record) {
  return Guarded("GetTransactionAnswer", Needs::kThread, devado::kRefused, DV_SERVER_ERROR,
                 [&] { return devado::DoGetTransactionAnswer(handle, record); });
}

DEVADO_API void DEVADO_CALL GetVersion(int32_t* major, int32_t* minor) {
  Guarded("GetVersion", Needs::kNothing, [&] { devado::DoGetVersion(major, minor); });
}

DEVADO_API uint16_t DEVADO_CALL GetVersionText(char* buffer, uint16_t count) {
  // A refused call leaves an empty text.
  if (buffer != nullptr && count > 0) buffer[0] = 0;
  return Guarded("GetVersionText", Needs::kThread, uint16_t{0}, uint16_t{0},
                 [&] { return devado::DoGetVersionText(buffer, count); });
}

DEVADO_API int32_t DEVADO_CALL WriteToLog(const char* name, const void* data, int32_t length) {
  return Guarded("WriteToLog", Needs::kLogFile, devado::kLogNotWritten, devado::kLogNotWritten,
                 [&] { return devado::WriteToLog(name, data, length); });
}

DEVADO_API int32_t DEVADO_CALL GetTransReason(int32_t handle, char* text, int32_t size) {
  // A refused call leaves an empty text.
  if (text != nullptr && size > 0) text[0] = 0;
  return Guarded("GetTransReason", Needs::kThread, devado::kRefused, devado::kNoSuchSession,
                 [&] { return devado::DoGetTransReason(handle, text, size); });
}

}  // extern "C"

// The header's pointer types are the exports' own.
static_assert(std::is_same_v<decltype(&SendTrans), DvSendTransFn>);
static_assert(std::is_same_v<decltype(&ReceiveTrans), DvReceiveTransFn>);
static_assert(std::is_same_v<decltype(&AbortSession), DvAbortSessionFn>);
static_assert(std::is_same_v<decltype(&CSendTrans), DvCSendTransFn>);
static_assert(std::is_same_v<decltype(&CReceiveTrans), DvCReceiveTransFn>);
static_assert(std::is_same_v<decltype(&CAbortSession), DvCAbortSessionFn>);
static_assert(std::is_same_v<decltype(&InitExtended), DvInitExtendedFn>);
static_assert(std::is_same_v<decltype(&ModifyTrans), DvModifyTransFn>);
static_assert(std::is_same_v<decltype(&InitQuorvalentClient), DvInitQuorvalentClientFn>);
static_assert(std::is_same_v<decltype(&ResetTransaction), DvResetTransactionFn>);
static_assert(std::is_same_v<decltype(&SendTransaction), DvSendTransactionFn>);
static_assert(std::is_same_v<decltype(&GetTransactionAnswer), DvGetTransactionAnswerFn>);
static_assert(std::is_same_v<decltype(&GetVersion), DvGetVersionFn>);
static_assert(std::is_same_v<decltype(&GetVersionText), DvGetVersionTextFn>);
static_assert(std::is_same_v<decltype(&WriteToLog), DvWriteToLogFn>);
static_assert(std::is_same_v<decltype(&GetTransReason), DvGetTransReasonFn>);
