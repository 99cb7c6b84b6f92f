#include "decode_frames.h"

#include <algorithm>
#include <cstring>

#include "protocol/frame.h"
#include "protect/cipher.h"
#include "protect/crc16.h"

namespace devado::tool {
namespace {

constexpr size_t kLongestFrame = kMaxPayload + kFrameOverhead;

// The cipher takes at most this many bytes at once.
constexpr size_t kLongestBlock = UINT16_MAX;

// "$#" where the trailer of an n-byte frame begins. Few byte strings pass,
// so the CRC is computed almost only for real frames.
bool MarkerAt(const uint8_t* bytes, size_t n, uint16_t passes) {
  uint8_t marker[2];
  return DecryptWindow(bytes, static_cast<uint16_t>(n), 0, 255, passes,
                       static_cast<uint16_t>(n - kFrameOverhead), 2, marker) &&
         marker[0] == '$' && marker[1] == '#';
}

// The n bytes unwrapped as the library unwraps a frame, with the first
// payload byte as sent rather than marked.
FoundFrame Unwrapped(const uint8_t* bytes, size_t offset, size_t n, uint16_t passes, TCrc16& crc) {
  FoundFrame f;
  f.offset = offset;
  f.wire_size = n;
  if (n < kFrameOverhead) {
    // Too short to be deciphered as a frame: shown as it is.
    f.payload.assign(reinterpret_cast<const char*>(bytes), n);
    return f;
  }
  std::vector<uint8_t> block(bytes, bytes + n);
  block.push_back(0);
  const UnwrappedFrame u = UnwrapFrame(block.data(), n, passes, crc);
  f.crc_ok = !u.decrypt_failed && !u.bad_crc;
  f.seal_ok = !u.decrypt_failed && !u.bad_seal;
  f.seal_field.assign(reinterpret_cast<const char*>(block.data() + n - 15), 4);
  f.payload.assign(reinterpret_cast<const char*>(block.data()), u.payload_len);
  if (!f.payload.empty() && (!f.crc_ok || !f.seal_ok)) {
    uint8_t first = 0;
    if (DecryptWindow(bytes, static_cast<uint16_t>(n), 0, 255, passes, 0, 1, &first)) {
      f.payload[0] = static_cast<char>(first);
    }
  }
  return f;
}

// A frame of exactly `len` bytes at the start of the bytes.
bool FrameOf(const uint8_t* bytes, size_t offset, size_t len, uint16_t passes, TCrc16& crc,
             FoundFrame& out) {
  if (len < kFrameOverhead || len > kLongestFrame || !MarkerAt(bytes, len, passes)) return false;
  FoundFrame f = Unwrapped(bytes, offset, len, passes, crc);
  if (!f.crc_ok) return false;
  out = std::move(f);
  return true;
}

// The shortest frame at the start of the bytes, if any. Most frames fill
// their segment, so a frame of `likely` bytes (where the segment ends; 0
// for none) is tried first.
bool FrameAt(const uint8_t* bytes, size_t offset, size_t n, uint16_t passes, TCrc16& crc,
             FoundFrame& out, size_t likely = 0) {
  if (likely > 0 && likely <= n && FrameOf(bytes, offset, likely, passes, crc, out)) return true;
  const size_t longest = std::min(n, kLongestFrame);
  for (size_t len = kFrameOverhead; len <= longest; ++len) {
    if (FrameOf(bytes, offset, len, passes, crc, out)) return true;
  }
  return false;
}

// Where the next frame after damaged bytes at `pos` begins; n when none.
size_t NextFrame(const uint8_t* bytes, size_t n, size_t pos, uint16_t passes,
                 const std::vector<size_t>& segment_starts, TCrc16& crc) {
  FoundFrame unused;
  const size_t every_byte_until = segment_starts.empty() ? n : std::min(n, pos + kLongestFrame);
  for (size_t next = pos + 1; next < every_byte_until; ++next) {
    if (FrameAt(bytes + next, next, n - next, passes, crc, unused)) return next;
  }
  auto it = std::lower_bound(segment_starts.begin(), segment_starts.end(), every_byte_until);
  for (; it != segment_starts.end() && *it < n; ++it) {
    if (FrameAt(bytes + *it, *it, n - *it, passes, crc, unused)) return *it;
  }
  return n;
}

}  // namespace

bool FrameStartsAt(const uint8_t* bytes, size_t n, uint16_t passes) {
  TCrc16 crc;
  FoundFrame unused;
  return FrameAt(bytes, 0, n, passes, crc, unused);
}

std::vector<FoundFrame> FindFrames(const uint8_t* bytes, size_t n, uint16_t passes,
                                   const std::vector<size_t>& segment_starts) {
  std::vector<FoundFrame> frames;
  TCrc16 crc;
  size_t pos = 0;
  auto segment_end = segment_starts.begin();
  while (pos < n) {
    while (segment_end != segment_starts.end() && *segment_end <= pos) ++segment_end;
    const size_t likely = segment_end == segment_starts.end() ? n - pos : *segment_end - pos;
    FoundFrame f;
    if (FrameAt(bytes + pos, pos, n - pos, passes, crc, f, likely)) {
      pos += f.wire_size;
      frames.push_back(std::move(f));
      continue;
    }
    // No frame here: the damaged bytes reach to the next frame.
    const size_t next = NextFrame(bytes, n, pos, passes, segment_starts, crc);
    const size_t size = std::min(next - pos, kLongestBlock);
    FoundFrame damaged = Unwrapped(bytes + pos, pos, size, passes, crc);
    damaged.damaged = true;
    frames.push_back(std::move(damaged));
    pos += size;
  }
  return frames;
}

}  // namespace devado::tool
