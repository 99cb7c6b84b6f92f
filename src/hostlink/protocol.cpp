// The protocol's state machine: READY, LOGON, the transaction and its
// acknowledgement, the answer, its acknowledgement and the server's EOT, with
// the ENQ, NAK and reconnection limits and the countdowns between the steps.
#include <cstring>
#include <string>

#include "hostlink/dev_ado_session.h"
#include "log/log.h"
#include "session/message_thread.h"
#include "support/fields.h"
#include "support/nv_error.h"
#include "support/sock_error.h"

namespace devado {
namespace {

constexpr int32_t kMaxEnq = 3;
constexpr int32_t kMaxNak = 3;
constexpr int32_t kMaxReconnect = 3;
constexpr size_t kShortAnswer = 30;
constexpr size_t kLogonTextSize = 22;

bool StartsWith(const uint8_t* payload, size_t len, const char* keyword) {
  const size_t n = std::strlen(keyword);
  return len >= n && FieldsEqual(payload, keyword, static_cast<uint16_t>(n));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An answer-shaped message: a printable first byte and 22 digits after it.
bool LooksLikeTransaction(const uint8_t* payload) {
  try {
    CheckPrintable(payload[0]);
    CheckNumeric(payload + 1, 22);
    return true;
  } catch (const ENvError&) {
    return false;
  }
}

std::string LogonText(const uint8_t* logon) {
  const auto* text = reinterpret_cast<const char*>(logon);
  return std::string(text, strnlen(text, kLogonTextSize));
}

}  // namespace

void TDevAdoSession::SetReplyText(const std::string& text) {
  std::memset(reply_text_, 0, sizeof reply_text_);
  std::memcpy(reply_text_, text.data(), std::min(text.size(), sizeof reply_text_ - 1));
}

void TDevAdoSession::TakeVersionFrom(const uint8_t* payload, size_t len) {
  if (len >= 12 && payload[5] == '$') {
    char version[6];
    std::memcpy(version, payload + 6, 6);
    SetServerVersion(version);
  }
}

void TDevAdoSession::SendTransaction() {
  if (ServerBelow("020118")) {
    SendPayload(Request(), RequestLen());
  } else {
    if (RequestLen() >= kMaxMessageLen) {
      // The sequence character would not fit in front of the request.
      LogText("Transaction too long for the server");
      SetState(3);
      proto_state_ = Finished;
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
  proto_state_ = RequestSent;
  enq_count_ = 0;
  SetTimeout(3);
}

void TDevAdoSession::Acknowledge() {
  if (ServerBelow(kClientVersion)) {
    SetReplyText("ACK");
    if (State() == 2) SetState(1);
  } else {
    SetReplyText(std::string(1, own_seq_) + "ACK");
    proto_state_ = AwaitEot;
    enq_count_ = 0;
    SetTimeout(5);
  }
  SendReply();
}

void TDevAdoSession::HandlePayload(uint8_t* payload, size_t len) {
  if (proto_state_ == Finished) return;

  // The sequence character, where the server's version puts one.
  char seq = '0';
  const bool carries_seq =
      !ServerBelow("020118") ||
      (!ServerBelow(kClientVersion) && (proto_state_ == AwaitAnswer || proto_state_ == AwaitEot));
  if (carries_seq && len > 0) {
    seq = static_cast<char>(payload[0]);
    ++payload;
    --len;
  }
  const bool seq_matches = seq == '0' || seq == own_seq_;

  if (StartsWith(payload, len, "ENQ")) {
    if (seq_matches) {
      SendReply();
      if (proto_state_ == AwaitEot) SetTimeout(5);
    }
    return;
  }
  if (StartsWith(payload, len, "NAK") &&
      (proto_state_ == LogonSent || proto_state_ == RequestSent) && seq_matches) {
    if (nak_count_ >= kMaxNak) {
      SetState(3);
      CloseConnection();
    } else {
      SendPayload(last_payload_, static_cast<uint16_t>(last_payload_len_));
      SetTimeout(3);
      ++nak_count_;
    }
    return;
  }

  switch (proto_state_) {
    case AwaitReady: {
      if (!StartsWith(payload, len, "READY")) return;
      TakeVersionFrom(payload, len);
      proto_state_ = ReadyReceived;
      NextSeq();
      uint8_t logon[55];
      logon[0] = static_cast<uint8_t>(own_seq_);
      std::memcpy(logon + 1, "LOGON$", 6);
      SpacePadField(logon + 7, LogonText(Logon()), 21);
      SpacePadField(logon + 28, LogonText(Logon() + kLogonTextSize), 21);
      std::memcpy(logon + 49, kClientVersion, 6);
      nak_count_ = 0;
      if (ServerBelow(kClientVersion)) {
        SendPayload(logon + 7, 48);
      } else {
        SendPayload(logon, 55);
      }
      proto_state_ = LogonSent;
      enq_count_ = 0;
      SetTimeout(3);
      return;
    }
    case LogonSent:
      if (StartsWith(payload, len, "ACK")) {
        proto_state_ = LogonAccepted;
        SendTransaction();
        return;
      }
      if (ServerBelow("020118")) SetState(6);
      break;
    case RequestSent:
      if (StartsWith(payload, len, "ACK")) {
        SetState(2);
        proto_state_ = AwaitAnswer;
        SetTimeout(0);
      } else if (ServerBelow("020118")) {
        SetState(3);
      } else if (len > kShortAnswer && LooksLikeTransaction(payload)) {
        // The answer came in place of the ACK: ask for it again now that it
        // is awaited.
        SetState(2);
        proto_state_ = AwaitAnswer;
        SetTimeout(0);
        SetReplyText(std::string(1, seq) + "NAK");
        SendReply();
      }
      break;
    case AwaitAnswer:
      // Once the answer is complete, later frames change nothing.
      if (State() == 1) break;
      own_seq_ = seq;
      if (StartsWith(payload, len, "ERROR") ||
          (ServerBelow(kClientVersion) && len <= kShortAnswer)) {
        SetState(7);
        Acknowledge();
      } else if (!IsDigit(seq)) {
        SetReplyText("0NAK");
        SendReply();
        return;
      } else if (len <= kShortAnswer) {
        SetReplyText(std::string(1, seq) + "NAK");
        SendReply();
        return;
      } else if (len > kMaxMessageLen) {
        // The answer does not fit the host's buffer: refused, not cut.
        LogText("Answer too long: " + std::to_string(len) + " bytes");
        SetState(7);
        proto_state_ = Finished;
        CloseConnection();
      } else {
        SetAnswer(payload, static_cast<uint16_t>(len));
        Acknowledge();
      }
      break;
    case AwaitEot:
      if (seq != own_seq_) return;
      if (StartsWith(payload, len, "EOT")) {
        CloseConnection();
        if (State() == 2) SetState(1);
      }
      break;
    default:
      break;
  }

  // Old servers expect the client to let go of a failed session itself.
  const int32_t state = State();
  if (state != 1 && state != 2 && NotifyMsg() != 0 && ServerBelow(kClientVersion)) ScheduleFree();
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

void TDevAdoSession::TimeOut() {
  try {
    if (ServerBelow(kClientVersion) && proto_state_ != AwaitReady) {
      LogText("Idiot timer closing session.");
      FreeNow();
      return;
    }
    switch (proto_state_) {
      case AwaitReady:
        CloseConnection();
        if (reconnect_count_ < kMaxReconnect) {
          ++reconnect_count_;
          Reopen();
        } else {
          SetState(6);
          proto_state_ = Finished;
        }
        return;
      case LogonSent:
      case RequestSent:
      case AwaitEot:
        if (enq_count_ >= kMaxEnq) {
          if (proto_state_ == AwaitEot) {
            SetState(7);
            proto_state_ = Finished;
          } else {
            SetState(3);
            CloseConnection();
          }
          return;
        } else {
          const uint8_t enq[4] = {static_cast<uint8_t>(own_seq_), 'E', 'N', 'Q'};
          SendPayload(enq, 4);
          ++enq_count_;
          SetTimeout(proto_state_ == AwaitEot ? 5 : 3);
        }
        return;
      default:
        LogText("Idiot timer closing session.");
        FreeNow();
        return;
    }
  } catch (const ESockError& e) {
    LogText(e.what());
    FreeNow();
  }
}

}  // namespace devado
