// A client for tests that talk to the simulator frame by frame: a blocking
// loopback socket, the project's frame code, and the seal number handling of
// the library (every frame sent is sealed with the number of the last frame
// received).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"
#include "protocol/frame_reader.h"

namespace devado::test_support {

struct SimFrame {
  std::string payload;
  int32_t seal_number = -1;  // -1 when its field held no number
  bool intact = false;       // CRC and seal checked out
  bool joined = false;       // it came in more than one read
};

class SimClient {
 public:
  explicit SimClient(uint16_t port, uint16_t passes = 7);
  ~SimClient();
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;

  bool Connected() const { return socket_ != platform::kInvalidSocket; }

  // The frame of a payload, sealed as the library seals it.
  std::vector<uint8_t> Frame(std::string_view payload) const;
  // Sends the payload in one frame.
  void Send(std::string_view payload);
  // Sends bytes as they are.
  void SendRaw(const std::vector<uint8_t>& bytes);

  // The next frame; nothing when none came within the time or the server
  // closed the connection.
  std::optional<SimFrame> Next(uint32_t timeout_ms = 5000);
  // The frames of the next read of the socket, in order, as the library
  // finds them: one read holds more than one frame when they came in one
  // write or were not read apart, and a frame that came in pieces is
  // completed with the reads that follow.
  std::vector<SimFrame> ReadFrames(uint32_t timeout_ms = 5000);
  // The next n bytes as they come, however many reads they take; fewer when
  // the time ran out or the server closed the connection.
  std::vector<uint8_t> ReadRaw(size_t n, uint32_t timeout_ms = 5000);
  // True when the server closed the connection within the time (frames
  // still coming are read and dropped).
  bool WaitClosed(uint32_t timeout_ms = 5000);
  // True when the connection ended with a reset within the time.
  bool WaitReset(uint32_t timeout_ms = 5000);

  int32_t SealNumber() const { return seal_number_; }

 private:
  std::vector<uint8_t> ReadBlock(uint32_t timeout_ms);

  uint16_t passes_;
  platform::Socket socket_ = platform::kInvalidSocket;
  int32_t seal_number_ = 0;
  TFrameReader reader_;
  TCrc16 crc_;
  std::deque<SimFrame> waiting_;  // read but not yet handed out
  bool closed_ = false;
  bool reset_ = false;  // the end was a reset
};

}  // namespace devado::test_support
