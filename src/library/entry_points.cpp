#include "library/entry_points.h"

#include <algorithm>
#include <cstring>
#include <memory>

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
  if (!usable && StartupProblem().empty()) return kNoHandle;
  if (Connection == nullptr || Logon == nullptr || Message == nullptr) {
    LogText("SendTrans refused: missing connection, logon or message");
    return kNoHandle;
  }
  if (MessageLen > kMaxMessageLen) {
    LogText("SendTrans refused: message of " + std::to_string(MessageLen) + " bytes, at most " +
            std::to_string(kMaxMessageLen) + " allowed");
    return kNoHandle;
  }
  auto session = std::make_shared<TDevAdoSession>(Connection, Logon, Message, MessageLen, NotifyWnd,
                                                  NotifyMsg);
  const int32_t handle = RegisterSession(session);
  if (IsLocalRequest(*session)) {
    AnswerLocally(*session);
    return handle;
  }
  if (!usable) {
    ReleaseSession(std::move(session));
    return kNoHandle;
  }
  if (SendToMessageThread(WM_SESSION_OPEN, session.get()) == kSessionOpened) return handle;
  ReleaseSession(std::move(session));
  return kNoHandle;
}

int32_t DoSendTrans(const void* Connection, const void* Logon, const void* Message,
                    uint16_t MessageLen, DvWindow NotifyWnd, uint16_t NotifyMsg) {
  if (ForwardingMode()) {
    return Forwarding().SendTrans(Connection, Logon, Message, MessageLen, NotifyWnd, NotifyMsg);
  }
  return DoCSendTrans(Connection, Logon, Message, MessageLen, NotifyWnd, NotifyMsg);
}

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

int32_t DoAbortSession(int32_t Handle) {
  if (ForwardingMode()) return Forwarding().AbortSession(Handle);
  std::shared_ptr<TDevAdoSession> session = FindClientSession(Handle);
  if (!session) return DV_NO_SESSION;
  if (!session->Closing()) LogText("Aborted by application");
  ReleaseCollected(std::move(session));
  return kAbortDone;
}

int32_t DoCAbortSession(int32_t Handle) {
  std::shared_ptr<TDevAdoSession> session = FindClientSession(Handle);
  if (!session) return DV_NO_SESSION;
  if (!session->Closing()) LogText("Aborted by Morint");
  SendToMessageThread(WM_SESSION_CLOSE, session.get());
  ReleaseSession(std::move(session));
  return kAbortDone;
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
