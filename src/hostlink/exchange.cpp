// The session's side of the exchange: what arrives on the socket goes to the
// protocol's core, and what the core asks for is carried out here: frames
// written, countdowns armed, states posted, the connection closed or opened
// again.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "devado32.h"
#include "hostlink/dev_ado_session.h"
#include "log/log.h"
#include "session/message_thread.h"
#include "support/sock_error.h"

namespace devado {
namespace {

// At most this much is read on one notification; more waiting brings
// another notification. Room for the longest frame twice over and more.
constexpr uint32_t kReadPiece = 4096;

// The cause of a read or write that failed: its socket error; without one
// (a system that names none, a socket already gone) the connection is lost
// all the same.
int32_t ConnectionCause(const ESockError& e) {
  return e.Code() != 0 ? e.Code() : DV_REASON_DISCONNECTED;
}

}  // namespace

void TDevAdoSession::Apply(TCoreActions actions) {
  // A write that fails loses the connection, and so does a countdown or a
  // wait that cannot be armed (the session would wait for ever); what the
  // event asked for besides is still done, and then the core learns of the
  // loss.
  TActionFailures failures;
  // The records of one event go to the log file together; all of them are
  // there before a frame leaves or the host can see a new state, as when
  // each was written at once. A state waits for the records after it up to
  // the next frame, so that "ACK" and the answer in one read cost one
  // append, not two.
  TLogBatch log_batch;
  THeldStates states;
  for (TCoreAction& action : actions) ApplyOne(action, failures, states);
  PostHeldStates(states);
  form_.store(core_.Form(), std::memory_order_release);
  if (!failures.send.text.empty()) {
    Apply(core_.SocketFailed(failures.send.cause, failures.send.text, true));
  } else if (!failures.local.text.empty()) {
    Apply(core_.SocketFailed(failures.local.cause, failures.local.text, false));
  }
}

void TDevAdoSession::PostHeldStates(THeldStates& states) {
  FlushLogBatch();
  for (const uint16_t state : states) SetState(state);
  states.clear();
}

void TDevAdoSession::ApplyOne(TCoreAction& action, TActionFailures& failures, THeldStates& states) {
  switch (action.kind) {
    case TCoreAction::Kind::kLogText:
      LogText(action.text);
      break;
    case TCoreAction::Kind::kCause:
      // A failure's cause goes to the log as well; an answer needs no word.
      if (action.value != DV_REASON_ANSWER_READY) LogText(action.text);
      SetCause(action.value, std::move(action.text));
      break;
    case TCoreAction::Kind::kLogBlock:
      WriteToLog(action.text.c_str(), action.bytes.data(),
                 static_cast<int32_t>(action.bytes.size()));
      break;
    case TCoreAction::Kind::kWrite:
      PostHeldStates(states);
      if (!failures.send.text.empty()) break;
      try {
        SendFrame(action.bytes);
      } catch (const ESockError& e) {
        failures.send = {ConnectionCause(e), e.what()};
      }
      break;
    case TCoreAction::Kind::kSetTimeout:
      try {
        SetTimeout(action.value);
      } catch (const ESockError& e) {
        failures.local = {e.Code() != 0 ? e.Code() : DV_REASON_LOCAL_FAILURE, e.what()};
      }
      break;
    case TCoreAction::Kind::kJoinWait:
      if (!ArmJoinWait(action.value)) {
        failures.local = {DV_REASON_LOCAL_FAILURE,
                          "The wait for the rest of a frame could not be started"};
      }
      break;
    case TCoreAction::Kind::kStoreAnswer:
      SetAnswer(action.bytes.data(), static_cast<uint16_t>(action.bytes.size()));
      break;
    case TCoreAction::Kind::kSetState:
      states.push_back(static_cast<uint16_t>(action.value));
      break;
    case TCoreAction::Kind::kCloseConnection:
      PostHeldStates(states);
      CloseConnection();
      break;
    case TCoreAction::Kind::kReconnect:
      PostHeldStates(states);
      Reopen();
      break;
    case TCoreAction::Kind::kScheduleFree:
      PostHeldStates(states);
      ScheduleFree();
      break;
  }
}

int32_t TDevAdoSession::SendFrame(const std::vector<uint8_t>& frame) {
  if (socket_ == platform::kInvalidSocket || !connected_) return 0;
  if (tls_ != nullptr) {
    // A record cannot be dropped in part: what the socket does not take
    // waits in the link for the write notification.
    return CheckSocketResult(tls_->Send(frame.data(), static_cast<int>(frame.size())), 0,
                             kCtxSending);
  }
  // A send that would block drops the frame: the protocol's countdowns and
  // repeats recover it.
  return CheckSocketResult(platform::Send(socket_, frame.data(), static_cast<int>(frame.size())),
                           platform::kWsaEWouldBlock, kCtxSending);
}

uint32_t TDevAdoSession::PendingBytes() {
  uint32_t count = 0;
  CheckSocketResult(platform::PendingBytes(socket_, &count), 0, kCtxPendingBytes);
  return count;
}

int32_t TDevAdoSession::ReceiveBlock(uint8_t* Buf, int32_t Len) {
  if (socket_ == platform::kInvalidSocket || !connected_) RaiseSockError(0, kCtxSocketNotOpen);
  return CheckSocketResult(platform::Recv(socket_, Buf, Len), platform::kWsaEWouldBlock,
                           kCtxReceiving);
}

void TDevAdoSession::DataArrived() {
  uint8_t block[kReadPiece];
  int32_t got = 0;
  try {
    // Sized by what is there: after a reset FIONREAD answers 0 and leaves the
    // socket's error to the close notification, which reports a connection
    // lost; a read would take that error and make it a refused connection.
    const uint32_t n = std::min(PendingBytes(), kReadPiece);
    if (n == 0) return;
    got = ReceiveBlock(block, static_cast<int32_t>(n));
  } catch (const ESockError& e) {
    Apply(core_.SocketFailed(ConnectionCause(e), e.what(), false));
    return;
  }
  if (got > 0) Apply(core_.BytesArrived(block, static_cast<size_t>(got)));
}

bool TDevAdoSession::ArmJoinWait(int32_t milliseconds) {
  platform::StopTimer(join_timer_);
  join_timer_ = 0;
  if (milliseconds <= 0) return true;
  std::weak_ptr<TTransSession> weak = weak_from_this();
  join_timer_ = platform::StartTimer(static_cast<uint32_t>(milliseconds), false, [weak] {
    if (auto self = weak.lock()) {
      auto* session = static_cast<TDevAdoSession*>(self.get());
      session->join_timer_ = 0;
      session->Apply(session->core_.JoinWaitOver());
    }
  });
  return join_timer_ != 0;
}

}  // namespace devado
