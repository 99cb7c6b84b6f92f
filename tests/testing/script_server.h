// A transaction-server stand-in for tests that play the server's side of an
// exchange step by step: one frame per write, with the project's own frame
// code, over a real loopback connection.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "platform/socket_wait.h"
#include "protocol/frame.h"

namespace devado::test_support {

class ScriptServer {
 public:
  explicit ScriptServer(uint16_t passes = 7) : passes_(passes) {
    EXPECT_EQ(platform::StartSockets(0x0101), 0);
    listener_ = platform::CreateSocket();
    EXPECT_NE(listener_, platform::kInvalidSocket);
    EXPECT_EQ(platform::Bind(listener_, platform::InetAddr("127.0.0.1"), 0), 0);
    EXPECT_EQ(platform::Listen(listener_, 64), 0);
    port_ = platform::LocalPort(listener_);
  }
  ~ScriptServer() {
    CloseClient();
    for (platform::Socket s : held_) platform::CloseSocket(s);
    platform::CloseSocket(listener_);
    platform::CleanupSockets();
  }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  uint16_t Port() const { return port_; }

  bool Accept(uint32_t timeout_ms = 3000) {
    CloseClient();
    if (platform::WaitSocket(listener_, false, timeout_ms) != 1) return false;
    client_ = platform::Accept(listener_);
    return client_ != platform::kInvalidSocket;
  }

  // Accepts the next connection and keeps the earlier one open.
  bool AcceptKeeping(uint32_t timeout_ms = 3000) {
    if (client_ != platform::kInvalidSocket) held_.push_back(client_);
    client_ = platform::kInvalidSocket;
    return Accept(timeout_ms);
  }

  // Sends one frame in a write of its own.
  void Send(const std::string& payload, int32_t seal_number = 0) {
    SendRaw(Frame(payload, seal_number));
  }

  std::vector<uint8_t> Frame(const std::string& payload, int32_t seal_number = 0) const {
    std::vector<uint8_t> frame(payload.size() + kFrameOverhead);
    TCrc16 crc;
    WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()),
              static_cast<uint16_t>(payload.size()), seal_number, passes_, crc, frame.data());
    return frame;
  }

  void SendRaw(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(platform::Send(client_, bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
  }

  // The payload of the next frame from the client; none when nothing came
  // in time, or when the client closed the connection.
  std::optional<std::string> Receive(uint32_t timeout_ms = 3000) {
    std::vector<uint8_t> block = ReceiveBlock(timeout_ms);
    if (block.empty()) return std::nullopt;
    const size_t n = block.size();
    block.push_back(0);
    TCrc16 crc;
    const UnwrappedFrame f = UnwrapFrame(block.data(), n, passes_, crc);
    last_bad_ = f.decrypt_failed || f.bad_crc || f.bad_seal;
    last_seal_number_ = f.seal_number;
    return std::string(block.begin(), block.begin() + static_cast<long>(f.payload_len));
  }

  // The raw bytes of the next read; empty on time-out or close.
  std::vector<uint8_t> ReceiveBlock(uint32_t timeout_ms = 3000) {
    if (client_ == platform::kInvalidSocket) return {};
    if (platform::WaitSocket(client_, false, timeout_ms) != 1) return {};
    std::vector<uint8_t> block(65536);
    const int got = platform::Recv(client_, block.data(), static_cast<int>(block.size()));
    if (got <= 0) return {};
    block.resize(static_cast<size_t>(got));
    return block;
  }

  // True when the client closed its side within the time.
  bool WaitClosed(uint32_t timeout_ms = 3000) {
    uint8_t b[256];
    for (;;) {
      if (platform::WaitSocket(client_, false, timeout_ms) != 1) return false;
      const int got = platform::Recv(client_, b, sizeof b);
      if (got <= 0) return true;
    }
  }

  void CloseClient() {
    if (client_ != platform::kInvalidSocket) platform::CloseSocket(client_);
    client_ = platform::kInvalidSocket;
  }

  bool LastFrameBad() const { return last_bad_; }
  int32_t LastSealNumber() const { return last_seal_number_; }

 private:
  uint16_t passes_;
  platform::Socket listener_ = platform::kInvalidSocket;
  platform::Socket client_ = platform::kInvalidSocket;
  std::vector<platform::Socket> held_;  // earlier connections kept open
  uint16_t port_ = 0;
  bool last_bad_ = false;
  int32_t last_seal_number_ = 0;
};

}  // namespace devado::test_support
