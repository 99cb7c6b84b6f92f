// The simulator reads the client's frames its own way on purpose, not with
// the library's frame reader and finder (src/protocol/frame_reader.*,
// frame_search.*): it checks the library as a real server would, and a
// fault in code they shared would pass unseen on both sides.
#include "strict_read.h"

#include <algorithm>

#include "protect/cipher.h"
#include "protocol/frame.h"

namespace devado::sim {
namespace {

// Longer reads are not taken apart: looking costs a decipherment per length.
constexpr size_t kLongestDescribed = 4 * kLongestFrame;

}  // namespace

bool IsFrame(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc) {
  if (n < kFrameOverhead || n > kLongestFrame) return false;
  uint8_t plain[kLongestFrame];
  if (!DecryptData(plain, bytes, static_cast<uint16_t>(n), 0, 255, passes)) return false;
  const size_t p = n - kFrameOverhead;
  if (plain[p] != '$' || plain[p + 1] != '#') return false;
  crc.Reset();
  const uint16_t sum = crc.UpdateBlock(plain, static_cast<int32_t>(n - 3));
  return sum == static_cast<uint16_t>(plain[n - 3] | (plain[n - 2] << 8));
}

size_t FrameAt(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc) {
  for (size_t len = kFrameOverhead; len <= std::min(n, kLongestFrame); ++len) {
    if (IsFrame(bytes, len, passes, crc)) return len;
  }
  return 0;
}

std::string DescribeRead(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc) {
  if (n > kLongestDescribed) return "is longer than any frame";
  size_t at = 0;
  size_t frames = 0;
  while (at < n) {
    const size_t len = FrameAt(bytes + at, n - at, passes, crc);
    if (len == 0) break;
    at += len;
    ++frames;
  }
  if (frames == 0) return "holds no frame";
  std::string text = "holds " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
  if (at < n) text += " and " + std::to_string(n - at) + " bytes more";
  return text;
}

}  // namespace devado::sim
