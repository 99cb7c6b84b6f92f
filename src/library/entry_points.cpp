#include "library/entry_points.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "hostlink/dev_ado_session.h"
#include "library/forwarding.h"
#include "library/local_answer.h"
#include "library/pump.h"
#include "library/startup.h"
#include "log/log.h"
#include "session/message_thread.h"
#include "session/session_list.h"

namespace devado {
namespace {

// Why the calling thread's last send gave no handle; 0 when that is not
// known here (a forwarding library's send).
thread_local int32_t t_send_refusal = 0;

int32_t Refuse(int32_t cause, const std::string& text) {
  if (!text.empty()) LogText(text);
  t_send_refusal = cause;
  return kNoHandle;
}

std::shared_ptr<TDevAdoSession> FindClientSession(int32_t handle) {
  return std::dynamic_pointer_cast<TDevAdoSession>(FindSession(handle));
}

// Releases a session whose outcome has been collected: sessions of servers
// older than the client's version go 50 seconds later, the others now.
void ReleaseCollected(std::shared_ptr<TDevAdoSession> session) {
  if (session->ServerVersionBelowClient()) {
    session->ScheduleFree();
  } else {
    ReleaseSession(std::move(session));
  }
}

// The outcome of a session, copying the answer when there is one.
int32_t Collect(int32_t handle, void* buffer, uint16_t* buffer_len) {
  std::shared_ptr<TDevAdoSession> session = FindClientSession(handle);
  if (!session) return DV_NO_SESSION;
  const int32_t result = session->State();
  if (result == DV_ANSWER_READY && buffer_len != nullptr) {
    const uint16_t n = buffer == nullptr ? 0 : std::min(*buffer_len, session->AnswerLen());
    if (n > 0) std::memcpy(buffer, session->Answer(), n);
    *buffer_len = n;
  }
  if (IsFinalState(result)) ReleaseCollected(std::move(session));
  return result;
}

}  // namespace

int32_t DoCSendTrans(const void* Connection, const void* Logon, const void* Message,
                     uint16_t MessageLen, DvWindow NotifyWnd, uint16_t NotifyMsg) {
  // A start-up that failed leaves the requests the library answers itself:
  // they need no server, and no log folder either.
  const bool usable = LibraryUsable();
  const std::string problem = usable ? std::string() : StartupProblem();
  if (!usable && problem.empty()) {
    return Refuse(DV_REASON_NOT_STARTED, "SendTrans refused: the library is not running");
  }
  if (Connection == nullptr || Logon == nullptr || Message == nullptr) {
    return Refuse(DV_REASON_BAD_REQUEST, "SendTrans refused: missing connection, logon or message");
  }
  if (MessageLen > kMaxMessageLen) {
    return Refuse(DV_REASON_BAD_REQUEST, "SendTrans refused: message of " +
                                             std::to_string(MessageLen) + " bytes, at most " +
                                             std::to_string(kMaxMessageLen) + " allowed");
  }
  auto session = std::make_shared<TDevAdoSession>(Connection, Logon, Message, MessageLen, NotifyWnd,
                                                  NotifyMsg);
  const int32_t handle = RegisterSession(session);
  if (IsLocalRequest(*session)) {
    AnswerLocally(*session);
    return handle;
  }
  if (!usable) {
    // The operator was told at start-up; the log cannot take the line.
    ReleaseSession(std::move(session));
    return Refuse(DV_REASON_LOG_FOLDER, {});
  }
  if (SendToMessageThread(WM_SESSION_OPEN, session.get()) == kSessionOpened) return handle;
  // The open logged why it failed.
  const int32_t cause = session->Cause() != 0 ? session->Cause() : DV_REASON_NOT_STARTED;
  ReleaseSession(std::move(session));
  return Refuse(cause, {});
}

int32_t DoSendTrans(const void* Connection, const void* Logon, const void* Message,
                    uint16_t MessageLen, DvWindow NotifyWnd, uint16_t NotifyMsg) {
  if (ForwardingMode()) {
    return Forwarding().SendTrans(Connection, Logon, Message, MessageLen, NotifyWnd, NotifyMsg);
  }
  return DoCSendTrans(Connection, Logon, Message, MessageLen, NotifyWnd, NotifyMsg);
}

int32_t SendRefusal() { return t_send_refusal; }

void NoteSendRefusal(int32_t cause) { t_send_refusal = cause; }

int32_t DoCReceiveTrans(int32_t Handle, void* Buffer, uint16_t* BufferLen) {
  return Collect(Handle, Buffer, BufferLen);
}

int32_t DoReceiveTrans(int32_t Handle, void* Buffer, uint16_t* BufferLen) {
  int32_t result;
  if (ForwardingMode()) {
    result = Forwarding().ReceiveTrans(Handle, Buffer, BufferLen);
  } else {
    result = Collect(Handle, Buffer, BufferLen);
    if (result == DV_NO_SESSION) return DV_NO_SESSION;
  }
  if (!IsFinalState(result)) PumpUserMessages();
  return result;
}

namespace {

// Ends the session at once, whatever its state and its server's version:
// closed on the message thread, then out of the registry, so that its
// handle is gone even where a delayed release keeps the object a while.
int32_t AbortClientSession(int32_t handle, const char* line) {
  std::shared_ptr<TDevAdoSession> session = FindClientSession(handle);
  if (!session) return DV_NO_SESSION;
  if (!session->Closing()) LogText(line);
  session->Abort();
  ReleaseSession(std::move(session));
  return kAbortDone;
}

}  // namespace

int32_t DoAbortSession(int32_t handle) {
  if (ForwardingMode()) return Forwarding().AbortSession(handle);
  return AbortClientSession(handle, "Aborted by application");
}

int32_t DoCAbortSession(int32_t handle) { return AbortClientSession(handle, "Aborted by Morint"); }

int32_t DoGetTransReason(int32_t handle, char* text, int32_t size) {
  int32_t cause = kNoSuchSession;
  std::string words;
  if (std::shared_ptr<TDevAdoSession> session = FindClientSession(handle)) {
    // The cause is set before the final state is, and never changes after.
    cause = 0;
    if (IsFinalState(session->State())) {
      cause = session->Cause();
      words = session->CauseText();
    }
  }
  if (text != nullptr && size > 0) {
    const size_t n = std::min(words.size(), static_cast<size_t>(size) - 1);
    std::memcpy(text, words.data(), n);
    text[n] = 0;
  }
  return cause;
}

int32_t DoInitExtended(intptr_t value, uint16_t option) {
  if (ForwardingMode() && Forwarding().InitExtended != nullptr)
    return Forwarding().InitExtended(value, option);
  return kNotForwarded;
}

int32_t DoModifyTrans(intptr_t first, intptr_t second, intptr_t third) {
  if (ForwardingMode() && Forwarding().ModifyTrans != nullptr)
    return Forwarding().ModifyTrans(first, second, third);
  return kNotForwarded;
}

}  // namespace devado
