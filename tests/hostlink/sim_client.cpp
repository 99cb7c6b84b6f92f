/*
 * Connects a blocking loopback socket to the simulator and turns what arrives into frames through
 * one TFrameReader, whose kept bytes carry over between calls. ReadFrames reads until the reader
 * holds no partial frame, then has it give up on what is left. The seal number of the last frame
 * read seals every frame sent after it. Next hands out frames one at a time from a queue refilled
 * by ReadFrames, while ReadRaw bypasses the reader. A read of zero or an error marks the
 * connection closed, and a reset is noted for WaitReset.
 */
#include "sim_client.h"

#include <gtest/gtest.h>

#include "platform/socket_wait.h"

namespace devado::test_support {
namespace {

// How long bytes that are not a frame yet wait for the rest.
constexpr uint32_t kJoinWaitMs = 200;

// intact is false when the block was dropped or its decryption, CRC or seal check failed; joined
// marks a block put together from more than one read.
SimFrame ToSimFrame(const TFrameReader::Block& b) {
  SimFrame frame;
  frame.payload.assign(reinterpret_cast<const char*>(b.data.data()), b.frame.payload_len);
  frame.seal_number = b.frame.seal_number;
  frame.intact = b.origin != TFrameReader::Origin::kDropped && !b.frame.decrypt_failed &&
                 !b.frame.bad_crc && !b.frame.bad_seal;
  frame.joined = b.origin == TFrameReader::Origin::kJoined;
  return frame;
}

}  // namespace

SimClient::SimClient(uint16_t port, uint16_t passes) : passes_(passes) {
  EXPECT_EQ(platform::StartSockets(0x0101), 0);
  platform::Socket s = platform::CreateSocket();
  // On any failure socket_ stays invalid, so Connected() is false and SendRaw fails its assertion.
  if (s == platform::kInvalidSocket) return;
  if (platform::Connect(s, platform::InetAddr("127.0.0.1"), platform::Htons(port)) != 0) {
    platform::CloseSocket(s);
    return;
  }
  socket_ = s;
}

SimClient::~SimClient() {
  if (socket_ != platform::kInvalidSocket) platform::CloseSocket(socket_);
  platform::CleanupSockets();
}

std::vector<uint8_t> SimClient::Frame(std::string_view payload) const {
  std::vector<uint8_t> frame(payload.size() + kFrameOverhead);
  TCrc16 crc;
  WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<uint16_t>(payload.size()),
            seal_number_, passes_, crc, frame.data());
  return frame;
}

void SimClient::Send(std::string_view payload) { SendRaw(Frame(payload)); }

void SimClient::SendRaw(const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(Connected());
  ASSERT_EQ(platform::Send(socket_, bytes.data(), static_cast<int>(bytes.size())),
            static_cast<int>(bytes.size()));
}

std::vector<uint8_t> SimClient::ReadBlock(uint32_t timeout_ms) {
  if (!Connected() || closed_) return {};
  // A result other than 1 gives nothing and leaves closed_ unset, so callers treat it as time
  // running out.
  if (platform::WaitSocket(socket_, false, timeout_ms) != 1) return {};
  std::vector<uint8_t> block(8192);
  const int got = platform::Recv(socket_, block.data(), static_cast<int>(block.size()));
  // Zero bytes means the peer closed; a negative count with a reset error records the end as a
  // reset.
  if (got <= 0) {
    closed_ = true;
    reset_ = got < 0 && platform::LastSocketError() == platform::kWsaEConnReset;
    return {};
  }
  block.resize(static_cast<size_t>(got));
  return block;
}

std::vector<SimFrame> SimClient::ReadFrames(uint32_t timeout_ms) {
  std::vector<TFrameReader::Block> blocks;
  for (std::vector<uint8_t> block = ReadBlock(timeout_ms); !block.empty();
       block = ReadBlock(kJoinWaitMs)) {
    reader_.Take(block.data(), block.size(), passes_, crc_, blocks);
    // With nothing kept, the frames of this read are whole and no further wait is spent; otherwise
    // the rest gets kJoinWaitMs.
    if (reader_.Kept() == 0) break;
  }
  // Bytes that got no rest in time are taken as they are.
  blocks.emplace_back();
  // GiveUp fills the extra block only when kept bytes remained; otherwise the empty slot is
  // removed.
  if (!reader_.GiveUp(passes_, crc_, blocks.back())) blocks.pop_back();
  std::vector<SimFrame> frames;
  for (const TFrameReader::Block& b : blocks) frames.push_back(ToSimFrame(b));
  if (!frames.empty()) seal_number_ = frames.back().seal_number;
  return frames;
}

std::optional<SimFrame> SimClient::Next(uint32_t timeout_ms) {
  // Refilled only when empty, so the frames of one read are handed out in order before the socket
  // is read again.
  if (waiting_.empty()) {
    for (SimFrame& f : ReadFrames(timeout_ms)) waiting_.push_back(std::move(f));
  }
  if (waiting_.empty()) return std::nullopt;
  SimFrame f = std::move(waiting_.front());
  waiting_.pop_front();
  return f;
}

std::vector<uint8_t> SimClient::ReadRaw(size_t n, uint32_t timeout_ms) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < n) {
    const std::vector<uint8_t> block = ReadBlock(timeout_ms);
    if (block.empty()) break;
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  return bytes;
}

bool SimClient::WaitReset(uint32_t timeout_ms) { return WaitClosed(timeout_ms) && reset_; }

bool SimClient::WaitClosed(uint32_t timeout_ms) {
  while (!closed_) {
    // An empty read without closed_ set means the time ran out; frames read meanwhile are
    // discarded.
    if (ReadBlock(timeout_ms).empty() && !closed_) return false;
  }
  return true;
}

}  // namespace devado::test_support
