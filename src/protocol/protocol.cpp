// The protocol's state machine: READY, LOGON, the transaction and its
// acknowledgement, the answer, its acknowledgement and the server's EOT, with
// the ENQ, NAK and reconnection limits and the countdowns between the steps.
// Each state that waits for the server has its handler; what differs between
// the three forms of the exchange is asked of form_, settled by "READY".
#include <cstring>
#include <string>

#include "protocol/protocol_core.h"
#include "protocol/state_codes.h"
#include "support/fields.h"
#include "support/printable.h"

namespace devado {
namespace {

constexpr int32_t kMaxEnq = 3;        // "ENQ" sent without progress
constexpr int32_t kMaxNak = 3;        // frames repeated after "NAK"
constexpr int32_t kMaxReconnect = 3;  // connections after the first
constexpr int32_t kMaxNaksSent = 3;   // "NAK" replies while the answer is awaited
constexpr int32_t kMaxServerEnq = 3;  // "ENQ" from the server answered without progress
constexpr size_t kShortAnswer = 30;   // a header alone: no answer
constexpr size_t kLogonTextSize = 22;
constexpr uint16_t kLogonFieldWidth = 21;
constexpr size_t kLogonMessageSize = 55;  // sequence, "LOGON$", two fields, version
constexpr size_t kOldLogonOffset = 7;     // the old form sends the fields and version only
constexpr size_t kVersionOffset = 6;      // in "READY$VVVVVV"

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An answer-shaped message: a printable first byte and 22 digits after it.
bool LooksLikeTransaction(const uint8_t* payload) {
  return IsPrintable(payload[0]) && IsNumeric(payload + 1, 22);
}

std::string LogonText(const uint8_t* logon) {
  const auto* text = reinterpret_cast<const char*>(logon);
  return std::string(text, strnlen(text, kLogonTextSize));
}

// A payload for a cause's text: quoted, escaped, and cut to a few words.
constexpr size_t kQuotedPayload = 40;
std::string Quoted(const uint8_t* body, size_t len) {
  const std::string_view bytes(reinterpret_cast<const char*>(body), std::min(len, kQuotedPayload));
  return QuotedBytes(bytes) + (len > kQuotedPayload ? "..." : "");
}

}  // namespace

bool TProtocolCore::Received::Is(const char* keyword) const {
  const size_t n = std::strlen(keyword);
  return !damaged && len >= n && FieldsEqual(body, keyword, static_cast<uint16_t>(n));
}

bool TProtocolCore::CarriesSeq() const {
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

void TProtocolCore::HandlePayload(uint8_t* payload, size_t len, bool damaged) {
  if (proto_state_ == TProtoState::Finished) return;
  // A damaged frame arrives with '?' in its first byte, which is then its
  // sequence character where it would carry one; it matches no keyword.
  Received m{payload, len, '0', damaged};
  if (CarriesSeq() && len > 0) {
    m.seq = static_cast<char>(payload[0]);
    ++m.body;
    --m.len;
  }
  // The server wrote this before it could have read what the client sends
  // for an earlier frame of the same read: it is no reply to that. Only an
  // "EOT" that follows the answer is taken, as it asks for nothing.
  if (answered_in_read_ && !(proto_state_ == TProtoState::AwaitEot && m.Is("EOT"))) {
    LogText("Frame not taken as a reply: it came in the same read as the frame just answered");
    return;
  }
  if (OnEnqOrNak(m) || !OnStateMessage(m)) return;
  ClosingRuleForOldServers();
}

void TProtocolCore::ClosingRuleForOldServers() {
  // Old servers expect the client to let go of a failed session itself; a
  // host that is notified has the time of the delayed release to collect it.
  if (state_ != DV_ANSWER_READY && state_ != DV_ACCEPTED && settings_.notifies &&
      form_ == TProtocolForm::kOld) {
    Emit(TCoreAction::Kind::kScheduleFree);
  }
}

bool TProtocolCore::OnEnqOrNak(const Received& m) {
  const bool seq_matches = m.seq == '0' || m.seq == own_seq_;
  if (m.Is("ENQ")) {
    // A server that asks again and again without the exchange going on is
    // answered a few times, not for ever.
    if (++server_enqs_ > kMaxServerEnq) {
      Fail(DV_SERVER_ERROR, DV_REASON_SERVER_ENQ,
           "ENQ from the server " + std::to_string(server_enqs_) + " times without progress");
    } else if (seq_matches) {
      SendReply();
    }
    return true;
  }
  if (!m.Is("NAK") || !seq_matches ||
      (proto_state_ != TProtoState::LogonSent && proto_state_ != TProtoState::RequestSent)) {
    return false;
  }
  if (nak_count_ >= kMaxNak) {
    Fail(DV_FAILED, DV_REASON_NAK_LIMIT,
         std::string("The server answered the ") +
             (proto_state_ == TProtoState::LogonSent ? "LOGON" : "transaction") + " with NAK " +
             std::to_string(kMaxNak + 1) + " times");
  } else {
    SendPayload(last_payload_.data(), static_cast<uint16_t>(last_payload_.size()));
    ++nak_count_;
  }
  return true;
}

bool TProtocolCore::OnStateMessage(const Received& m) {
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

void TProtocolCore::OnAwaitReady(const Received& m) {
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

bool TProtocolCore::OnLogonSent(const Received& m) {
  if (m.Is("ACK")) {
    proto_state_ = TProtoState::LogonAccepted;
    SendTransaction();
    return false;
  }
  // "ERROR" refuses the logon in every form; the older forms take anything
  // but "ACK" as a refusal.
  if (m.Is("ERROR") && (m.seq == '0' || m.seq == own_seq_)) {
    Fail(DV_NO_CONNECTION, DV_REASON_LOGON_REFUSED,
         "Logon refused: the server answered the LOGON with " + Quoted(m.body, m.len));
  } else if (form_ != TProtocolForm::kSeqAlways) {
    if (m.damaged) {
      Fail(DV_NO_CONNECTION, DV_REASON_DAMAGED_FRAMES,
           "A damaged frame in place of the reply to the LOGON");
    } else {
      Fail(DV_NO_CONNECTION, DV_REASON_LOGON_REFUSED,
           "Logon refused: the server answered the LOGON with " + Quoted(m.body, m.len));
    }
  }
  return true;
}

void TProtocolCore::OnRequestSent(const Received& m) {
  if (m.Is("ACK")) {
    AcceptTransaction();
  } else if (form_ != TProtocolForm::kSeqAlways) {
    if (m.damaged) {
      Fail(DV_FAILED, DV_REASON_DAMAGED_FRAMES,
           "A damaged frame in place of the reply to the transaction");
    } else {
      Fail(DV_FAILED, DV_REASON_TRANSACTION_REFUSED,
           "Transaction refused: the server answered it with " + Quoted(m.body, m.len));
    }
  } else if (!m.damaged && m.len > kShortAnswer && LooksLikeTransaction(m.body)) {
    // The answer came in place of the "ACK": ask for it again now that it
    // is awaited.
    AcceptTransaction();
    SetReplyText(std::string(1, m.seq) + "NAK");
    SendReply();
  }
}

bool TProtocolCore::OnAwaitAnswer(const Received& m) {
  if (form_ == TProtocolForm::kOld && m.damaged) {
    // This form has no "NAK" to ask again, and a damaged frame is no answer
    // to acknowledge: the exchange is not completed.
    Fail(DV_SERVER_ERROR, DV_REASON_DAMAGED_FRAMES, "Damaged frame in place of the answer");
    return true;
  }
  own_seq_ = m.seq;
  if (m.Is("ERROR")) {
    Fail(DV_SERVER_ERROR, DV_REASON_SERVER_ERROR,
         "The server reported an error: " + Quoted(m.body, m.len));
    Acknowledge();
    return true;
  }
  if (form_ == TProtocolForm::kOld && !m.damaged && m.len <= kShortAnswer) {
    Fail(DV_SERVER_ERROR, DV_REASON_SERVER_ERROR,
         "Answer of " + std::to_string(m.len) + " bytes, a header at most: taken as an error");
    Acknowledge();
    return true;
  }
  if (m.damaged || !IsDigit(m.seq)) {
    AnswerWithNak('0', m.damaged);
    return false;
  }
  if (m.len <= kShortAnswer) {
    AnswerWithNak(m.seq, false);
    return false;
  }
  if (m.len > kMaxMessageLen) {
    // The answer does not fit the host's buffer: refused, not cut.
    Fail(DV_SERVER_ERROR, DV_REASON_ANSWER_TOO_LONG,
         "Answer too long: " + std::to_string(m.len) + " bytes");
    return true;
  }
  answer_stored_ = true;
  Emit(TCoreAction::Kind::kStoreAnswer, 0, {}, std::vector<uint8_t>(m.body, m.body + m.len));
  Acknowledge();
  return true;
}

bool TProtocolCore::OnAwaitEot(const Received& m) {
  // Here '0' is no wildcard: the "EOT" must carry the answer's character.
  if (m.seq != own_seq_) return false;
  if (m.Is("EOT")) {
    CloseConnection();
    if (state_ == DV_ACCEPTED) SetState(DV_ANSWER_READY);
  }
  return true;
}

void TProtocolCore::AnswerWithNak(char seq, bool damaged) {
  // A server that never sends a sound answer is not asked for ever.
  if (naks_sent_ >= kMaxNaksSent) {
    const std::string text = "No sound answer after " + std::to_string(kMaxNaksSent) + " requests";
    if (damaged) {
      Fail(DV_SERVER_ERROR, DV_REASON_DAMAGED_FRAMES, text + ": damaged frames");
    } else {
      Fail(DV_SERVER_ERROR, DV_REASON_SERVER_ERROR, text);
    }
    return;
  }
  SetReplyText(std::string(1, seq) + "NAK");
  SendReply();
  // Counted once it goes out: a later frame of the read may make it obsolete.
  if (outgoing_.asks_again) outgoing_.counts_nak = true;
}

void TProtocolCore::AcceptTransaction() {
  SetState(DV_ACCEPTED);
  proto_state_ = TProtoState::AwaitAnswer;
  server_enqs_ = 0;
  // Without a limit unless the installation sets one.
  SetTimeout(settings_.answer_timeout);
}

void TProtocolCore::SendLogon() {
  uint8_t logon[kLogonMessageSize];
  logon[0] = static_cast<uint8_t>(own_seq_);
  std::memcpy(logon + 1, "LOGON$", 6);
  SpacePadField(logon + kOldLogonOffset, LogonText(logon_), kLogonFieldWidth);
  SpacePadField(logon + kOldLogonOffset + kLogonFieldWidth, LogonText(logon_ + kLogonTextSize),
                kLogonFieldWidth);
  std::memcpy(logon + kLogonMessageSize - 6, kClientVersion, 6);
  nak_count_ = 0;
  constexpr size_t kPasswordAt = kOldLogonOffset + kLogonFieldWidth;
  if (form_ == TProtocolForm::kOld) {
    SendPayload(logon + kOldLogonOffset, kLogonMessageSize - kOldLogonOffset, false,
                {kPasswordAt - kOldLogonOffset, kLogonFieldWidth});
  } else {
    SendPayload(logon, kLogonMessageSize, false, {kPasswordAt, kLogonFieldWidth});
  }
  proto_state_ = TProtoState::LogonSent;
  enq_count_ = 0;
  server_enqs_ = 0;
}

void TProtocolCore::SendTransaction() {
  if (form_ != TProtocolForm::kSeqAlways) {
    SendPayload(request_, request_len_);
  } else {
    if (request_len_ >= kMaxMessageLen) {
      // The sequence character would not fit in front of the request.
      Fail(DV_FAILED, DV_REASON_REQUEST_TOO_LONG, "Transaction too long for the server");
      return;
    }
    NextSeq();
    uint8_t payload[kMaxMessageLen];
    payload[0] = static_cast<uint8_t>(own_seq_);
    std::memcpy(payload + 1, request_, request_len_);
    nak_count_ = 0;
    SendPayload(payload, static_cast<uint16_t>(request_len_ + 1));
  }
  proto_state_ = TProtoState::RequestSent;
  enq_count_ = 0;
  server_enqs_ = 0;
}

void TProtocolCore::Acknowledge() {
  if (form_ == TProtocolForm::kOld) {
    SetReplyText("ACK");
    if (state_ == DV_ACCEPTED) SetState(DV_ANSWER_READY);
  } else {
    SetReplyText(std::string(1, own_seq_) + "ACK");
    proto_state_ = TProtoState::AwaitEot;
    enq_count_ = 0;
    server_enqs_ = 0;
  }
  // The answer's acknowledgement moves the exchange on: it is sent even
  // when the outcome is final.
  SendPayload(reinterpret_cast<const uint8_t*>(reply_text_),
              static_cast<uint16_t>(strnlen(reply_text_, sizeof reply_text_)));
}

void TProtocolCore::SetReplyText(const std::string& text) {
  std::memset(reply_text_, 0, sizeof reply_text_);
  std::memcpy(reply_text_, text.data(), std::min(text.size(), sizeof reply_text_ - 1));
}

void TProtocolCore::ChaseServer() {
  if (enq_count_ >= kMaxEnq) {
    const std::string enqs = " after " + std::to_string(kMaxEnq) + " ENQ";
    if (proto_state_ == TProtoState::AwaitEot) {
      Fail(DV_SERVER_ERROR, DV_REASON_NO_REPLY, "No EOT from the server" + enqs);
    } else {
      Fail(DV_FAILED, DV_REASON_NO_REPLY,
           std::string("No reply from the server to the ") +
               (proto_state_ == TProtoState::LogonSent ? "LOGON" : "transaction") + enqs);
    }
    return;
  }
  const uint8_t enq[4] = {static_cast<uint8_t>(own_seq_), 'E', 'N', 'Q'};
  SendPayload(enq, sizeof enq);
  ++enq_count_;
}

void TProtocolCore::FailWithoutReady() {
  const std::string tries = std::to_string(reconnect_count_ + 1);
  if (connected_) {
    Fail(DV_NO_CONNECTION, DV_REASON_NO_READY,
         "No READY from the server after " + tries + " connections");
  } else if (connect_error_ != 0) {
    Fail(DV_NO_CONNECTION, connect_error_,
         "No connection after " + tries + " tries: " + connect_error_text_);
  } else {
    Fail(DV_NO_CONNECTION, DV_REASON_NO_CONNECTION,
         "No connection after " + tries + " tries: none was made in time");
  }
}

TCoreActions TProtocolCore::TimeOut() {
  return Run([this] {
    // Bytes still waiting to become a frame arrived before the countdown
    // ran out: they are handled first, as they are.
    GiveUpHeldBytes();
    if (IsFinalState(state_) || proto_state_ == TProtoState::Finished) return;
    if (proto_state_ == TProtoState::AwaitAnswer) {
      Fail(DV_SERVER_ERROR, DV_REASON_ANSWER_TIMEOUT,
           "No answer within " + std::to_string(settings_.answer_timeout) + " seconds");
      return;
    }
    // A frame that goes out restarts the countdown: the server gets a whole
    // countdown to reply to it.
    if (outgoing_.set) return;
    if (form_ == TProtocolForm::kOld && proto_state_ != TProtoState::AwaitReady) {
      // Old servers are not chased: the transaction has failed.
      LogText("Idiot timer closing session.");
      Fail(DV_FAILED, DV_REASON_NO_REPLY,
           "No reply from the server within " + std::to_string(kReplySeconds) +
               " seconds (a server below 020117 is not asked again)");
      ClosingRuleForOldServers();
      return;
    }
    switch (proto_state_) {
      case TProtoState::AwaitReady:
        // No connection, or no "READY" in time.
        if (reconnect_count_ < kMaxReconnect) {
          ++reconnect_count_;
          proto_state_ = TProtoState::Finished;
          Emit(TCoreAction::Kind::kReconnect);
        } else {
          FailWithoutReady();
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
        Fail(DV_SERVER_ERROR, DV_REASON_NO_REPLY, "Idiot timer closing session.");
        return;
    }
  });
}

}  // namespace devado
