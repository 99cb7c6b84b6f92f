// The protocol's state machine: READY, LOGON, the transaction and its
// acknowledgement, the answer, its acknowledgement and the server's EOT, with
// the ENQ, NAK and reconnection limits and the countdowns between the steps.
// Each state that waits for the server has its handler; what differs between
// the three forms of the exchange is asked of form_, settled by "READY".
#include <cstring>
#include <string>

#include "hostlink/dev_ado_session.h"
#include "log/log.h"
#include "session/message_thread.h"
#include "support/fields.h"
#include "support/sock_error.h"

namespace devado {
namespace {

constexpr int32_t kMaxEnq = 3;        // "ENQ" sent without progress
constexpr int32_t kMaxNak = 3;        // frames repeated after "NAK"
constexpr int32_t kMaxReconnect = 3;  // connections after the first
constexpr int32_t kMaxNaksSent = 3;   // "NAK" replies while the answer is awaited
constexpr size_t kShortAnswer = 30;   // a header alone: no answer
constexpr size_t kLogonTextSize = 22;
constexpr uint16_t kLogonFieldWidth = 21;
constexpr size_t kLogonMessageSize = 55;  // sequence, "LOGON$", two fields, version
constexpr size_t kOldLogonOffset = 7;     // the old form sends the fields and version only
constexpr size_t kVersionOffset = 6;      // in "READY$VVVVVV"

// Countdowns, in seconds.
constexpr int32_t kReplySeconds = 3;  // for the reply to a frame or an "ENQ" sent
constexpr int32_t kEotSeconds = 5;    // for "EOT" once the answer is acknowledged

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An answer-shaped message: a printable first byte and 22 digits after it.
bool LooksLikeTransaction(const uint8_t* payload) {
  return IsPrintable(payload[0]) && IsNumeric(payload + 1, 22);
}

std::string LogonText(const uint8_t* logon) {
  const auto* text = reinterpret_cast<const char*>(logon);
  return std::string(text, strnlen(text, kLogonTextSize));
}

}  // namespace

bool TDevAdoSession::Received::Is(const char* keyword) const {
  const size_t n = std::strlen(keyword);
  return !damaged && len >= n && FieldsEqual(body, keyword, static_cast<uint16_t>(n));
}

bool TDevAdoSession::CarriesSeq() const {
  switch (form_) {
    case TProtocolForm::kOld:
      return false;
    case TProtocolForm::kSeqOnAnswer:
      return proto_state_ == TProtoState::AwaitAnswer || proto_state_ == TProtoState::AwaitEot;
    case TProtocolForm::kSeqAlways:
      return true;
  }
  return false;
}

void TDevAdoSession::HandlePayload(uint8_t* payload, size_t len, bool damaged) {
  if (proto_state_ == TProtoState::Finished) return;
  // A damaged frame arrives with '?' in its first byte, which is then its
  // sequence character where it would carry one; it matches no keyword.
  Received m{payload, len, '0', damaged};
  if (CarriesSeq() && len > 0) {
    m.seq = static_cast<char>(payload[0]);
    ++m.body;
    --m.len;
  }
  if (OnEnqOrNak(m) || !OnStateMessage(m)) return;

  // Old servers expect the client to let go of a failed session itself.
  const int32_t state = State();
  if (state != DV_ANSWER_READY && state != DV_ACCEPTED && NotifyMsg() != 0 &&
      form_ == TProtocolForm::kOld) {
    ScheduleFree();
  }
}

bool TDevAdoSession::OnEnqOrNak(const Received& m) {
  const bool seq_matches = m.seq == '0' || m.seq == own_seq_;
  if (m.Is("ENQ")) {
    if (seq_matches) {
      SendReply();
      if (proto_state_ == TProtoState::AwaitEot) SetTimeout(kEotSeconds);
    }
    return true;
  }
  if (!m.Is("NAK") || !seq_matches ||
      (proto_state_ != TProtoState::LogonSent && proto_state_ != TProtoState::RequestSent)) {
    return false;
  }
  if (nak_count_ >= kMaxNak) {
    SetState(DV_FAILED);
    CloseConnection();
  } else {
    SendPayload(last_payload_, static_cast<uint16_t>(last_payload_len_));
    SetTimeout(kReplySeconds);
    ++nak_count_;
  }
  return true;
}

bool TDevAdoSession::OnStateMessage(const Received& m) {
  switch (proto_state_) {
    case TProtoState::AwaitReady:
      OnAwaitReady(m);
      return false;
    case TProtoState::LogonSent:
      return OnLogonSent(m);
    case TProtoState::RequestSent:
      OnRequestSent(m);
      return true;
    case TProtoState::AwaitAnswer:
      return OnAwaitAnswer(m);
    case TProtoState::AwaitEot:
      return OnAwaitEot(m);
    case TProtoState::ReadyReceived:
    case TProtoState::LogonAccepted:
    case TProtoState::Finished:
      return true;
  }
  return true;
}

void TDevAdoSession::OnAwaitReady(const Received& m) {
  if (!m.Is("READY")) return;
  if (m.len >= kVersionOffset + 6 && m.body[kVersionOffset - 1] == '$') {
    char version[6];
    std::memcpy(version, m.body + kVersionOffset, sizeof version);
    SetServerVersion(version);
  }
  proto_state_ = TProtoState::ReadyReceived;
  NextSeq();
  SendLogon();
}

bool TDevAdoSession::OnLogonSent(const Received& m) {
  if (m.Is("ACK")) {
    proto_state_ = TProtoState::LogonAccepted;
    SendTransaction();
    return false;
  }
  if (form_ != TProtocolForm::kSeqAlways) SetState(DV_NO_CONNECTION);
  return true;
}

void TDevAdoSession::OnRequestSent(const Received& m) {
  if (m.Is("ACK")) {
    AcceptTransaction();
  } else if (form_ != TProtocolForm::kSeqAlways) {
    SetState(DV_FAILED);
  } else if (!m.damaged && m.len > kShortAnswer && LooksLikeTransaction(m.body)) {
    // The answer came in place of the "ACK": ask for it again now that it
    // is awaited.
    AcceptTransaction();
    SetReplyText(std::string(1, m.seq) + "NAK");
    SendReply();
  }
}

bool TDevAdoSession::OnAwaitAnswer(const Received& m) {
  // Once the answer is complete, later frames change nothing.
  if (State() == DV_ANSWER_READY) return true;
  own_seq_ = m.seq;
  if (m.Is("ERROR") || (form_ == TProtocolForm::kOld && !m.damaged && m.len <= kShortAnswer)) {
    SetState(DV_SERVER_ERROR);
    Acknowledge();
    return true;
  }
  if (m.damaged || !IsDigit(m.seq)) {
    AnswerWithNak('0');
    return false;
  }
  if (m.len <= kShortAnswer) {
    AnswerWithNak(m.seq);
    return false;
  }
  if (m.len > kMaxMessageLen) {
    // The answer does not fit the host's buffer: refused, not cut.
    LogText("Answer too long: " + std::to_string(m.len) + " bytes");
    SetState(DV_SERVER_ERROR);
    proto_state_ = TProtoState::Finished;
    CloseConnection();
    return true;
  }
  SetAnswer(m.body, static_cast<uint16_t>(m.len));
  Acknowledge();
  return true;
}

bool TDevAdoSession::OnAwaitEot(const Received& m) {
  // Here '0' is no wildcard: the "EOT" must carry the answer's character.
  if (m.seq != own_seq_) return false;
  if (m.Is("EOT")) {
    CloseConnection();
    if (State() == DV_ACCEPTED) SetState(DV_ANSWER_READY);
  }
  return true;
}

void TDevAdoSession::AnswerWithNak(char seq) {
  // A server that never sends a sound answer is not asked for ever.
  if (naks_sent_ >= kMaxNaksSent) {
    LogText("No sound answer after " + std::to_string(kMaxNaksSent) + " requests");
    SetState(DV_SERVER_ERROR);
    proto_state_ = TProtoState::Finished;
    return;
  }
  ++naks_sent_;
  SetReplyText(std::string(1, seq) + "NAK");
  SendReply();
}

void TDevAdoSession::AcceptTransaction() {
  SetState(DV_ACCEPTED);
  proto_state_ = TProtoState::AwaitAnswer;
  SetTimeout(0);
}

void TDevAdoSession::SendLogon() {
  uint8_t logon[kLogonMessageSize];
  logon[0] = static_cast<uint8_t>(own_seq_);
  std::memcpy(logon + 1, "LOGON$", 6);
  SpacePadField(logon + kOldLogonOffset, LogonText(Logon()), kLogonFieldWidth);
  SpacePadField(logon + kOldLogonOffset + kLogonFieldWidth, LogonText(Logon() + kLogonTextSize),
                kLogonFieldWidth);
  std::memcpy(logon + kLogonMessageSize - 6, kClientVersion, 6);
  nak_count_ = 0;
  if (form_ == TProtocolForm::kOld) {
    SendPayload(logon + kOldLogonOffset, kLogonMessageSize - kOldLogonOffset);
  } else {
    SendPayload(logon, kLogonMessageSize);
  }
  proto_state_ = TProtoState::LogonSent;
  enq_count_ = 0;
  SetTimeout(kReplySeconds);
}

void TDevAdoSession::SendTransaction() {
  if (form_ != TProtocolForm::kSeqAlways) {
    SendPayload(Request(), RequestLen());
  } else {
    if (RequestLen() >= kMaxMessageLen) {
      // The sequence character would not fit in front of the request.
      LogText("Transaction too long for the server");
      SetState(DV_FAILED);
      proto_state_ = TProtoState::Finished;
      CloseConnection();
      return;
    }
    NextSeq();
    uint8_t payload[kMaxMessageLen];
    payload[0] = static_cast<uint8_t>(own_seq_);
    std::memcpy(payload + 1, Request(), RequestLen());
    nak_count_ = 0;
    SendPayload(payload, static_cast<uint16_t>(RequestLen() + 1));
  }
  proto_state_ = TProtoState::RequestSent;
  enq_count_ = 0;
  SetTimeout(kReplySeconds);
}

void TDevAdoSession::Acknowledge() {
  if (form_ == TProtocolForm::kOld) {
    SetReplyText("ACK");
    if (State() == DV_ACCEPTED) SetState(DV_ANSWER_READY);
  } else {
    SetReplyText(std::string(1, own_seq_) + "ACK");
    proto_state_ = TProtoState::AwaitEot;
    enq_count_ = 0;
    SetTimeout(kEotSeconds);
  }
  SendReply();
}

void TDevAdoSession::SetReplyText(const std::string& text) {
  std::memset(reply_text_, 0, sizeof reply_text_);
  std::memcpy(reply_text_, text.data(), std::min(text.size(), sizeof reply_text_ - 1));
}

void TDevAdoSession::Reopen() {
  try {
    Open(kSessionOpenSeconds);
  } catch (const ESockError& e) {
    // As for a first open: logged, and the countdown goes on to the next try.
    LogText(e.what());
    OpenFailed();
  }
}

void TDevAdoSession::ChaseServer() {
  if (enq_count_ >= kMaxEnq) {
    if (proto_state_ == TProtoState::AwaitEot) {
      SetState(DV_SERVER_ERROR);
      proto_state_ = TProtoState::Finished;
    } else {
      SetState(DV_FAILED);
      CloseConnection();
    }
    return;
  }
  const uint8_t enq[4] = {static_cast<uint8_t>(own_seq_), 'E', 'N', 'Q'};
  SendPayload(enq, sizeof enq);
  ++enq_count_;
  SetTimeout(proto_state_ == TProtoState::AwaitEot ? kEotSeconds : kReplySeconds);
}

void TDevAdoSession::TimeOut() {
  Guarded([this] {
    // Bytes still waiting to become a frame arrived before the countdown
    // ran out: they are handled first, as they are.
    GiveUpKeptBytes();
    if (freed_) return;
    if (form_ == TProtocolForm::kOld && proto_state_ != TProtoState::AwaitReady) {
      LogText("Idiot timer closing session.");
      FreeNow();
      return;
    }
    switch (proto_state_) {
      case TProtoState::AwaitReady:
        // No connection, or no "READY" in time.
        CloseConnection();
        if (reconnect_count_ < kMaxReconnect) {
          ++reconnect_count_;
          Reopen();
        } else {
          SetState(DV_NO_CONNECTION);
          proto_state_ = TProtoState::Finished;
        }
        return;
      case TProtoState::LogonSent:
      case TProtoState::RequestSent:
      case TProtoState::AwaitEot:
        ChaseServer();
        return;
      case TProtoState::ReadyReceived:
      case TProtoState::LogonAccepted:
      case TProtoState::AwaitAnswer:
      case TProtoState::Finished:
        LogText("Idiot timer closing session.");
        FreeNow();
        return;
    }
  });
}

}  // namespace devado
