// Frames on the connection: sending a payload, reading a frame on a read
// notification, and the sequence character.
#include <cstring>
#include <vector>

#include "hostlink/dev_ado_session.h"
#include "hostlink/frame.h"
#include "log/log.h"
#include "support/sock_error.h"

namespace devado {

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
  const int sent = platform::Send(socket_, frame.data(), static_cast<int>(frame.size()));
  try {
    // A send that would block drops the frame: the protocol's countdowns
    // and repeats recover it.
    return CheckSocketResult(sent, platform::kWsaEWouldBlock, kCtxSending);
  } catch (const ESockError&) {
    FreeNow();
    throw;
  }
}

void TDevAdoSession::SendReply() {
  SendPayload(reinterpret_cast<const uint8_t*>(reply_text_),
              static_cast<uint16_t>(strnlen(reply_text_, sizeof reply_text_)));
}

uint16_t TDevAdoSession::PendingBytes() {
  uint32_t count = 0;
  CheckSocketResult(platform::PendingBytes(socket_, &count), 0, kCtxPendingBytes);
  return static_cast<uint16_t>(count & 0xFFFF);
}

int32_t TDevAdoSession::ReceiveBlock(uint8_t* Buf, int32_t Len) {
  if (socket_ == platform::kInvalidSocket || !connected_) RaiseSockError(0, kCtxSocketNotOpen);
  const int got = platform::Recv(socket_, Buf, Len);
  try {
    return CheckSocketResult(got, platform::kWsaEWouldBlock, kCtxReceiving);
  } catch (const ESockError&) {
    FreeNow();
    throw;
  }
}

void TDevAdoSession::DataArrived() {
  const uint16_t n = PendingBytes();
  if (n == 0) return;
  std::vector<uint8_t> block(n + 1u);
  // The bytes announced are one frame; a shorter read leaves zeros, which
  // the checks then reject.
  ReceiveBlock(block.data(), n);
  ProcessBlock(block.data(), n);
}

void TDevAdoSession::ProcessBlock(uint8_t* block, size_t n) {
  const UnwrappedFrame f = UnwrapFrame(block, n, CipherPasses(), SharedCrc16());
  if (f.decrypt_failed) LogText("Could not decrypt data from server");
  if (f.bad_crc) LogText("Bad crc");
  if (f.has_seal_number) SetSealNumber(f.seal_number);
  if (f.bad_seal) LogText("Bad seal");
  WriteToLog("VEKSRV", block, static_cast<int32_t>(f.payload_len));
  HandlePayload(block, f.payload_len);
}

}  // namespace devado
