// The core's events, the frames it sends and receives, and the end of a
// session once its outcome is posted.
#include "protocol/protocol_core.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "protocol/causes.h"
#include "protocol/frame.h"
#include "protocol/state_codes.h"
#include "support/fields.h"
#include "support/sock_error.h"

namespace devado {
namespace {

constexpr size_t kTypicalActions = 6;

}  // namespace

TProtocolCore::TProtocolCore(const uint8_t* Logon, const uint8_t* Request, uint16_t RequestLen,
                             TCoreSettings settings)
    : logon_(Logon), request_(Request), settings_(settings), request_len_(RequestLen) {}

TCoreActions TProtocolCore::Run(const std::function<void()>& work) {
  TCoreActions actions;
  // Room for what a busy event asks for (log, write, countdown, state), so
  // that the list is not grown step by step.
  actions.reserve(kTypicalActions);
  out_ = &actions;
  answered_in_read_ = false;
  if (!ended_) work();
  FlushOutgoing(IsFinalState(state_));
  Settle();
  out_ = nullptr;
  return actions;
}

void TProtocolCore::Settle() {
  // An outcome is final: the countdown and the wait for a frame stop, the
  // connection closes, and nothing that arrives later is looked at.
  if (ended_ || !IsFinalState(state_)) return;
  ended_ = true;
  const bool open = proto_state_ != TProtoState::Finished;
  SetTimeout(0);
  if (join_armed_) Emit(TCoreAction::Kind::kJoinWait, 0);
  join_armed_ = false;
  reader_.Clear();
  if (open) CloseConnection();
}

void TProtocolCore::Emit(TCoreAction::Kind kind, int32_t value, std::string text,
                         std::vector<uint8_t> bytes) {
  out_->push_back({kind, value, std::move(text), std::move(bytes)});
}

void TProtocolCore::LogText(const std::string& text) { Emit(TCoreAction::Kind::kLogText, 0, text); }

void TProtocolCore::SetState(int32_t NewState) {
  if (IsFinalState(state_)) return;
  if (NewState == DV_ANSWER_READY) {
    Emit(TCoreAction::Kind::kCause, DV_REASON_ANSWER_READY, "Answer received");
  }
  state_ = NewState;
  Emit(TCoreAction::Kind::kSetState, NewState);
}

void TProtocolCore::Fail(int32_t new_state, int32_t cause, std::string text) {
  if (IsFinalState(state_)) return;
  // Frames that all failed their checks explain most failures better than
  // the step at which the session gave up.
  const std::string hint = DamageHint();
  if (!hint.empty()) {
    if (IsLibraryCause(cause)) cause = DV_REASON_DAMAGED_FRAMES;
    text += ": " + hint;
  }
  Emit(TCoreAction::Kind::kCause, cause, std::move(text));
  SetState(new_state);
}

std::string TProtocolCore::DamageHint() const {
  if (frames_sound_ > 0 || frames_damaged_ == 0) return {};
  const std::string count = std::to_string(frames_damaged_);
  if (frames_bad_seal_ == frames_damaged_) {
    return "none of the " + count +
           " frames from the server had a sound seal; does the server use this library's seal "
           "key?";
  }
  return "none of the " + count + " frames from the server could be read with " +
         std::to_string(settings_.cipher_passes) +
         " cipher passes; does the server use the same number (InstalledBy in Devado.ini)?";
}

void TProtocolCore::SetTimeout(int32_t Seconds) {
  Emit(TCoreAction::Kind::kSetTimeout, std::max(Seconds, 0));
}

void TProtocolCore::CloseConnection() {
  // The frame this event asked for goes first, unless it only asked again.
  FlushOutgoing(true);
  proto_state_ = TProtoState::Finished;
  Emit(TCoreAction::Kind::kCloseConnection);
}

TCoreActions TProtocolCore::Start() {
  return Run([this] {
    if (join_armed_) Emit(TCoreAction::Kind::kJoinWait, 0);
    join_armed_ = false;
    reader_.Clear();
    connected_ = false;
    proto_state_ = TProtoState::AwaitReady;
    SetServerVersion(kOldestServerVersion);
    SetTimeout(kOpenSeconds);
  });
}

TCoreActions TProtocolCore::Connected(int32_t error) {
  return Run([this, error] {
    if (error == 0) {
      connected_ = true;
      LogText("Connected");
    } else {
      // No connection: said as such, and the countdown still paces the
      // next try.
      connect_error_ = error;
      connect_error_text_ = SockErrorMessage(error, kCtxConnecting);
      LogText(connect_error_text_);
    }
    SetTimeout(kConnectedSeconds);
  });
}

TCoreActions TProtocolCore::ConnectFailed(int32_t error, const std::string& message) {
  return Run([&] {
    connect_error_ = error;
    connect_error_text_ = message;
    LogText(message);
  });
}

TCoreActions TProtocolCore::PeerClosed(int32_t error) {
  return Run([this, error] {
    if (error == 0) {
      Fail(DV_CONNECTION_LOST, DV_REASON_DISCONNECTED, "Disconnected by QuorvalentServer");
    } else {
      LogText("Disconnected by QuorvalentServer");
      Fail(DV_CONNECTION_LOST, error,
           "Connection lost: Error " + std::to_string(error) + " (" + SocketErrorText(error) + ")");
    }
  });
}

TCoreActions TProtocolCore::SocketFailed(int32_t code, const std::string& message, bool sending) {
  TCoreActions actions;
  out_ = &actions;
  if (ended_) {
    // The outcome stands; the connection goes all the same.
    LogText(message);
    CloseConnection();
  } else {
    if (answer_stored_ && state_ == DV_ACCEPTED) {
      LogText(message);
      Fail(DV_CONNECTION_LOST, code,
           sending ? "Answer received, but its acknowledgement could not be sent"
                   : "Answer received, but the connection was lost before the end");
    } else {
      Fail(DV_CONNECTION_LOST, code, message);
    }
    Settle();
  }
  out_ = nullptr;
  return actions;
}

TCoreActions TProtocolCore::LinkFailed(int32_t cause, const std::string& message) {
  return Run([&] { Fail(DV_NO_CONNECTION, cause, message); });
}

void TProtocolCore::Abort() {
  proto_state_ = TProtoState::Finished;
  join_armed_ = false;
  reader_.Clear();
}

void TProtocolCore::Stop() {
  Abort();
  ended_ = true;
}

TCoreActions TProtocolCore::BytesArrived(const uint8_t* bytes, size_t n) {
  return Run([&] {
    if (proto_state_ == TProtoState::Finished) return;
    const bool was_holding = reader_.Holding();
    std::vector<TFrameReader::Block> blocks;
    reader_.Take(bytes, n, settings_.cipher_passes, crc_, blocks);
    for (TFrameReader::Block& b : blocks) {
      ProcessBlock(b);
      if (IsFinalState(state_) || proto_state_ == TProtoState::Finished) return;
    }
    const bool handed_out = std::any_of(blocks.begin(), blocks.end(), [](const auto& b) {
      return b.origin != TFrameReader::Origin::kDropped;
    });
    AfterTake(was_holding, handed_out);
  });
}

void TProtocolCore::AfterTake(bool was_holding, bool handed_out) {
  if (!reader_.Holding()) {
    if (join_armed_) Emit(TCoreAction::Kind::kJoinWait, 0);
    join_armed_ = false;
    return;
  }
  // Each frame gets its own wait, from its first bytes; every further piece
  // starts it again, so that a frame trickling in is given up only when the
  // network goes quiet, not while it is still arriving.
  if (!join_armed_ || !was_holding || handed_out) {
    LogText("Waiting for the rest of a frame: " + std::to_string(reader_.Kept()) + " bytes kept");
  }
  Emit(TCoreAction::Kind::kJoinWait, static_cast<int32_t>(settings_.join_wait_ms));
  join_armed_ = true;
}

TCoreActions TProtocolCore::JoinWaitOver() {
  return Run([this] {
    join_armed_ = false;
    GiveUpHeldBytes();
  });
}

void TProtocolCore::GiveUpHeldBytes() {
  if (join_armed_) Emit(TCoreAction::Kind::kJoinWait, 0);
  join_armed_ = false;
  TFrameReader::Block block;
  if (proto_state_ != TProtoState::Finished &&
      reader_.GiveUp(settings_.cipher_passes, crc_, block)) {
    ProcessBlock(block);
  }
}

int32_t TProtocolCore::SealNumber() const {
  return settings_.seal_number != nullptr ? settings_.seal_number->Get() : own_seal_number_;
}

void TProtocolCore::SetSealNumber(int32_t number) {
  if (settings_.seal_number != nullptr) {
    settings_.seal_number->Set(number);
  } else {
    own_seal_number_ = number;
  }
}

void TProtocolCore::NextSeq() {
  own_seq_ = own_seq_ == '9' ? '1' : static_cast<char>(own_seq_ + 1);
}

void TProtocolCore::SendPayload(const uint8_t* Data, uint16_t Len, bool asks_again,
                                TSecretBytes secret) {
  // A frame that moves the exchange on stays; anything after it in the
  // same read was not handled as a reply.
  if (outgoing_.set && !outgoing_.asks_again) return;
  Len = std::min(Len, kMaxPayload);
  // A repeat keeps what the payload holds.
  if (Data == last_payload_.data()) secret = last_secret_;
  outgoing_.secret.at = std::min<size_t>(secret.at, Len);
  outgoing_.secret.len = std::min<size_t>(secret.len, Len - outgoing_.secret.at);
  outgoing_.payload.assign(Data, Data + Len);
  outgoing_.set = true;
  outgoing_.asks_again = asks_again;
  outgoing_.counts_nak = false;
  if (!asks_again) answered_in_read_ = true;
}

void TProtocolCore::SendReply() {
  SendPayload(reinterpret_cast<const uint8_t*>(reply_text_),
              static_cast<uint16_t>(strnlen(reply_text_, sizeof reply_text_)), true);
}

void TProtocolCore::FlushOutgoing(bool ending) {
  if (!outgoing_.set) return;
  outgoing_.set = false;
  if (outgoing_.asks_again && (ending || proto_state_ == TProtoState::Finished)) return;
  if (outgoing_.counts_nak) ++naks_sent_;
  last_payload_.assign(outgoing_.payload.begin(), outgoing_.payload.end());
  last_secret_ = outgoing_.secret;
  // The log's record takes the payload's buffer: no copy of it is made.
  // The log is read by anyone with the tool: the password keeps its
  // length, not its characters.
  if (!settings_.keep_logon_password) {
    std::fill_n(outgoing_.payload.begin() + static_cast<long>(outgoing_.secret.at),
                outgoing_.secret.len, static_cast<uint8_t>('*'));
  }
  Emit(TCoreAction::Kind::kLogBlock, 0, "DEVADO", std::move(outgoing_.payload));
  outgoing_.payload.clear();
  std::vector<uint8_t> frame(last_payload_.size() + kFrameOverhead);
  WrapFrame(last_payload_.data(), static_cast<uint16_t>(last_payload_.size()), SealNumber(),
            settings_.cipher_passes, crc_, frame.data());
  Emit(TCoreAction::Kind::kWrite, 0, {}, std::move(frame));
  // The next frame the countdown would send comes a whole countdown after
  // this one.
  if (IsFinalState(state_)) return;
  switch (proto_state_) {
    case TProtoState::LogonSent:
    case TProtoState::RequestSent:
      SetTimeout(kReplySeconds);
      break;
    case TProtoState::AwaitEot:
      SetTimeout(kEotSeconds);
      break;
    default:
      break;
  }
}

void TProtocolCore::ProcessBlock(TFrameReader::Block& block) {
  const std::string size = std::to_string(block.wire_size);
  switch (block.origin) {
    case TFrameReader::Origin::kDropped:
      // Followed by a sound frame: that frame gets the reply, these none.
      LogText("Dropped " + size + " bytes that belong to no frame");
      return;
    case TFrameReader::Origin::kSplit:
      LogText("Frame of " + size + " bytes taken from a longer block");
      break;
    case TFrameReader::Origin::kJoined:
      LogText("Frame of " + size + " bytes joined from several reads");
      break;
    case TFrameReader::Origin::kDamaged:
      if (block.wire_size > kMaxWireFrame)
        LogText("Received " + size + " bytes that hold no frame");
      break;
    case TFrameReader::Origin::kRead:
      break;
  }
  const UnwrappedFrame& f = block.frame;
  if (f.decrypt_failed) LogText("Could not decrypt data from server");
  if (f.bad_crc) LogText("Bad crc");
  if (f.bad_seal) LogText("Bad seal");
  const bool damaged = f.decrypt_failed || f.bad_crc || f.bad_seal;
  if (damaged) {
    ++frames_damaged_;
    if (!f.decrypt_failed && !f.bad_crc) ++frames_bad_seal_;
  } else {
    ++frames_sound_;
  }
  // Only a sound frame's seal number is taken: a damaged one's may be any
  // bytes, and every later frame of the process would carry it.
  if (!damaged) SetSealNumber(f.seal_number);
  Emit(TCoreAction::Kind::kLogBlock, 0, "VEKSRV",
       std::vector<uint8_t>(block.data.begin(),
                            block.data.begin() + static_cast<long>(f.payload_len)));
  HandlePayload(block.data.data(), f.payload_len, damaged);
}

void TProtocolCore::SetServerVersion(const char* version) {
  std::memcpy(server_version_, version, 6);
  form_ = FormOfVersion(server_version_);
}

TProtocolForm FormOfVersion(const char* version) {
  if (CompareFields(version, kClientVersion, 6) < 0) return TProtocolForm::kOld;
  if (CompareFields(version, kSeqAlwaysVersion, 6) < 0) return TProtocolForm::kSeqOnAnswer;
  return TProtocolForm::kSeqAlways;
}

}  // namespace devado
