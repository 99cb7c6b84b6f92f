#include "sim_client.h"

#include <gtest/gtest.h>

#include "hostlink/frame.h"
#include "platform/socket_wait.h"

namespace devado::testing {
namespace {

SimFrame Decode(const uint8_t* data, size_t n, uint16_t passes) {
  std::vector<uint8_t> block(data, data + n);
  block.push_back(0);
  TCrc16 crc;
  const UnwrappedFrame f = UnwrapFrame(block.data(), n, passes, crc);
  SimFrame frame;
  frame.payload.assign(reinterpret_cast<const char*>(block.data()), f.payload_len);
  frame.seal_number = f.seal_number;
  frame.intact = !f.decrypt_failed && !f.bad_crc && !f.bad_seal;
  return frame;
}

}  // namespace

SimClient::SimClient(uint16_t port, uint16_t passes) : passes_(passes) {
  EXPECT_EQ(platform::StartSockets(0x0101), 0);
  platform::Socket s = platform::CreateSocket();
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

void SimClient::Send(std::string_view payload) {
  std::vector<uint8_t> frame(payload.size() + kFrameOverhead);
  TCrc16 crc;
  WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<uint16_t>(payload.size()),
            seal_number_, passes_, crc, frame.data());
  SendRaw(frame);
}

void SimClient::SendRaw(const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(Connected());
  ASSERT_EQ(platform::Send(socket_, bytes.data(), static_cast<int>(bytes.size())),
            static_cast<int>(bytes.size()));
}

std::vector<uint8_t> SimClient::ReadBlock(uint32_t timeout_ms) {
  if (!Connected() || closed_) return {};
  if (platform::WaitSocket(socket_, false, timeout_ms) != 1) return {};
  std::vector<uint8_t> block(8192);
  const int got = platform::Recv(socket_, block.data(), static_cast<int>(block.size()));
  if (got <= 0) {
    closed_ = true;
    return {};
  }
  block.resize(static_cast<size_t>(got));
  return block;
}

std::vector<SimFrame> SimClient::ReadFrames(uint32_t timeout_ms) {
  const std::vector<uint8_t> block = ReadBlock(timeout_ms);
  std::vector<SimFrame> frames;
  size_t start = 0;
  while (start < block.size()) {
    // The shortest prefix that is a sound frame; none: the rest is one
    // (damaged) frame.
    size_t end = block.size();
    for (size_t k = start + kFrameOverhead; k < block.size(); ++k) {
      if (Decode(block.data() + start, k - start, passes_).intact) {
        end = k;
        break;
      }
    }
    frames.push_back(Decode(block.data() + start, end - start, passes_));
    start = end;
  }
  if (!frames.empty()) seal_number_ = frames.back().seal_number;
  return frames;
}

std::optional<SimFrame> SimClient::Next(uint32_t timeout_ms) {
  if (waiting_.empty()) {
    for (SimFrame& f : ReadFrames(timeout_ms)) waiting_.push_back(std::move(f));
  }
  if (waiting_.empty()) return std::nullopt;
  SimFrame f = std::move(waiting_.front());
  waiting_.pop_front();
  return f;
}

bool SimClient::WaitClosed(uint32_t timeout_ms) {
  while (!closed_) {
    if (ReadBlock(timeout_ms).empty() && !closed_) return false;
  }
  return true;
}

}  // namespace devado::testing
