// The exported C functions. Each is a thin wrapper that completes the
// start-up on the first call and keeps every C++ exception inside the
// library: a host gets a result code, never an unwind.
#include <exception>
#include <type_traits>

#include "devado32.h"
#include "library/entry_points.h"
#include "library/records.h"
#include "library/startup.h"
#include "library/version.h"
#include "log/log.h"
#include "platform/last_error.h"

namespace {

// The result type is the wrapped call's, so that a named code converts to it.
template <class F>
std::invoke_result_t<F&> Guarded(std::invoke_result_t<F&> on_failure, F&& f) {
  const devado::CallInProgress call;
  try {
    devado::CompleteStartup();
    devado::ReportLogTroubleToEventLog();
    return f();
  } catch (const std::exception& e) {
    devado::LogText(e.what());
  } catch (...) {
    devado::LogText("Unexpected failure");
  }
  return on_failure;
}

template <class F>
void Guarded(F&& f) {
  Guarded(0, [&] {
    f();
    return 0;
  });
}

// A send that gives no handle leaves its cause where the system keeps a
// caller's last error (Windows' GetLastError), as the log has it. All of it
// within the call, as counted for the process's exit: the cause is kept
// per thread.
template <class F>
int32_t Send(F&& f) {
  return Guarded(devado::kNoHandle, [&] {
    devado::NoteSendRefusal(0);
    const int32_t handle = f();
    const int32_t cause = devado::SendRefusal();
    if (handle == devado::kNoHandle && cause != 0) devado::platform::SetLastErrorCode(cause);
    return handle;
  });
}

}  // namespace

extern "C" {

DEVADO_API int32_t DEVADO_CALL SendTrans(const void* connection, const void* logon,
                                         const void* message, uint16_t messageLen,
                                         DvWindow notifyWnd, uint16_t notifyMsg) {
  return Send([&] {
    return devado::DoSendTrans(connection, logon, message, messageLen, notifyWnd, notifyMsg);
  });
}

DEVADO_API int32_t DEVADO_CALL ReceiveTrans(int32_t handle, void* buffer, uint16_t* bufferLen) {
  return Guarded(DV_NO_SESSION, [&] { return devado::DoReceiveTrans(handle, buffer, bufferLen); });
}

DEVADO_API int32_t DEVADO_CALL AbortSession(int32_t handle) {
  return Guarded(DV_NO_SESSION, [&] { return devado::DoAbortSession(handle); });
}

DEVADO_API int32_t DEVADO_CALL CSendTrans(const void* connection, const void* logon,
                                          const void* message, uint16_t messageLen,
                                          DvWindow notifyWnd, uint16_t notifyMsg) {
  return Send([&] {
    return devado::DoCSendTrans(connection, logon, message, messageLen, notifyWnd, notifyMsg);
  });
}

DEVADO_API int32_t DEVADO_CALL CReceiveTrans(int32_t handle, void* buffer, uint16_t* bufferLen) {
  return Guarded(DV_NO_SESSION, [&] { return devado::DoCReceiveTrans(handle, buffer, bufferLen); });
}

DEVADO_API int32_t DEVADO_CALL CAbortSession(int32_t handle) {
  return Guarded(DV_NO_SESSION, [&] { return devado::DoCAbortSession(handle); });
}

DEVADO_API int32_t DEVADO_CALL InitExtended(intptr_t value, uint16_t option) {
  return Guarded(devado::kNotForwarded, [&] { return devado::DoInitExtended(value, option); });
}

DEVADO_API int32_t DEVADO_CALL ModifyTrans(intptr_t first, intptr_t second, intptr_t third) {
  return Guarded(devado::kNotForwarded,
                 [&] { return devado::DoModifyTrans(first, second, third); });
}

DEVADO_API int32_t DEVADO_CALL InitQuorvalentClient(int32_t notifyMessage) {
  return Guarded(0, [&] {
    devado::SetNotifyMessage(notifyMessage);
    return 0;
  });
}

DEVADO_API void DEVADO_CALL ResetTransaction(TTransRecord* record) {
  Guarded([&] { devado::DoResetTransaction(record); });
}

DEVADO_API int32_t DEVADO_CALL SendTransaction(const void* connection, const void* logon,
                                               TTransRecord* record, DvWindow notifyWnd) {
  return Send([&] { return devado::DoSendTransaction(connection, logon, record, notifyWnd); });
}

DEVADO_API int32_t DEVADO_CALL GetTransactionAnswer(int32_t handle, TTransRecord* record) {
  return Guarded(DV_SERVER_ERROR, [&] { return devado::DoGetTransactionAnswer(handle, record); });
}

DEVADO_API void DEVADO_CALL GetVersion(int32_t* major, int32_t* minor) {
  Guarded([&] { devado::DoGetVersion(major, minor); });
}

DEVADO_API uint16_t DEVADO_CALL GetVersionText(char* buffer, uint16_t count) {
  return Guarded(uint16_t{0}, [&] { return devado::DoGetVersionText(buffer, count); });
}

DEVADO_API int32_t DEVADO_CALL WriteToLog(const char* name, const void* data, int32_t length) {
  return Guarded(devado::kLogNotWritten, [&] { return devado::WriteToLog(name, data, length); });
}

DEVADO_API int32_t DEVADO_CALL GetTransReason(int32_t handle, char* text, int32_t size) {
  return Guarded(devado::kNoSuchSession,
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
