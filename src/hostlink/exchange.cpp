// Frames on the connection: sending a payload, reading what arrives and
// finding the frames in it, and the sequence character.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hostlink/dev_ado_session.h"
#include "hostlink/frame.h"
#include "log/log.h"
#include "platform/tick.h"
#include "support/sock_error.h"

namespace devado {
namespace {

// At most this much is read on one notification; more waiting brings
// another notification. Room for the longest frame twice over and more.
constexpr uint32_t kReadPiece = 4096;

// How long bytes that are not yet a frame wait for the rest: one countdown
// second, but never less than a network needs to deliver the rest.
constexpr uint32_t kMinJoinWaitMs = 200;

}  // namespace

void TDevAdoSession::NextSeq() {
  own_seq_ = own_seq_ == '9' ? '1' : static_cast<char>(own_seq_ + 1);
}

int32_t TDevAdoSession::SendPayload(const uint8_t* Data, uint16_t Len) {
  if (Len > kMaxPayload) Len = kMaxPayload;
  if (Data != last_payload_ && Len > 0) std::memmove(last_payload_, Data, Len);
  last_payload_len_ = Len;
  WriteToLog("DEVADO", last_payload_, Len);
  if (socket_ == platform::kInvalidSocket || !connected_) return 0;

  std::vector<uint8_t> frame(Len + kFrameOverhead);
  WrapFrame(last_payload_, Len, SealNumber(), CipherPasses(), SharedCrc16(), frame.data());
  // A send that would block drops the frame: the protocol's countdowns and
  // repeats recover it.
  return CheckSocketResult(platform::Send(socket_, frame.data(), static_cast<int>(frame.size())),
                           platform::kWsaEWouldBlock, kCtxSending);
}

void TDevAdoSession::SendReply() {
  SendPayload(reinterpret_cast<const uint8_t*>(reply_text_),
              static_cast<uint16_t>(strnlen(reply_text_, sizeof reply_text_)));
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
  const uint32_t n = std::min(PendingBytes(), kReadPiece);
  if (n == 0) return;
  uint8_t block[kReadPiece];
  const int32_t got = ReceiveBlock(block, static_cast<int32_t>(n));
  if (got > 0) TakeBytes(block, static_cast<size_t>(got));
}

void TDevAdoSession::TakeBytes(const uint8_t* bytes, size_t n) {
  std::vector<TFrameReader::Block> blocks;
  reader_.Take(bytes, n, CipherPasses(), SharedCrc16(), blocks);
  for (TFrameReader::Block& b : blocks) {
    ProcessBlock(b);
    if (freed_ || proto_state_ == TProtoState::Finished) return;
  }
  // Bytes that are not a frame yet wait a while for the rest.
  if (reader_.Kept() == 0) {
    platform::StopTimer(join_timer_);
    join_timer_ = 0;
  } else if (join_timer_ == 0) {
    LogText("Waiting for the rest of a frame: " + std::to_string(reader_.Kept()) + " bytes kept");
    std::weak_ptr<TTransSession> weak = weak_from_this();
    join_timer_ =
        platform::StartTimer(std::max(platform::TickMilliseconds(), kMinJoinWaitMs), false, [weak] {
          if (auto self = weak.lock()) {
            auto* session = static_cast<TDevAdoSession*>(self.get());
            session->join_timer_ = 0;
            session->Guarded([session] { session->GiveUpKeptBytes(); });
          }
        });
  }
}

void TDevAdoSession::GiveUpKeptBytes() {
  platform::StopTimer(join_timer_);
  join_timer_ = 0;
  TFrameReader::Block block;
  if (reader_.GiveUp(CipherPasses(), SharedCrc16(), block)) ProcessBlock(block);
}

void TDevAdoSession::ProcessBlock(TFrameReader::Block& block) {
  switch (block.origin) {
    case TFrameReader::Origin::kTooLong:
      LogText("Received block too long: " + std::to_string(block.wire_size) + " bytes");
      if (!IsFinalState(State())) SetState(DV_SERVER_ERROR);
      proto_state_ = TProtoState::Finished;
      return;
    case TFrameReader::Origin::kSplit:
      LogText("Frame of " + std::to_string(block.wire_size) + " bytes taken from a longer block");
      break;
    case TFrameReader::Origin::kJoined:
      LogText("Frame of " + std::to_string(block.wire_size) + " bytes joined from several reads");
      break;
    case TFrameReader::Origin::kRead:
    case TFrameReader::Origin::kDamaged:
      break;
  }
  const UnwrappedFrame& f = block.frame;
  if (f.decrypt_failed) LogText("Could not decrypt data from server");
  if (f.bad_crc) LogText("Bad crc");
  if (f.bad_seal) LogText("Bad seal");
  const bool damaged = f.decrypt_failed || f.bad_crc || f.bad_seal;
  // Only a sound frame's seal number is taken: a damaged one's may be any
  // bytes, and every later frame of the process would carry it.
  if (!damaged) SetSealNumber(f.seal_number);
  WriteToLog("VEKSRV", block.data.data(), static_cast<int32_t>(f.payload_len));
  HandlePayload(block.data.data(), f.payload_len, damaged);
}

}  // namespace devado
