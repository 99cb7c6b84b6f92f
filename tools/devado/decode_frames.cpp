#include "decode_frames.h"

#include <algorithm>

#include "protect/cipher.h"
#include "protect/crc16.h"
#include "protocol/frame.h"
#include "protocol/frame_search.h"

namespace devado::tool {
namespace {

// A frame whose seal fails is shown, not skipped.
constexpr TFrameCheck kShown = TFrameCheck::kMarkerAndCrc;

// The cipher takes at most this many bytes at once.
constexpr size_t kLongestBlock = UINT16_MAX;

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

// The frame at the start of the bytes: most frames fill their segment, so
// one of `likely` bytes (to where the segment ends) is tried first.
size_t FrameHere(const uint8_t* bytes, size_t n, size_t likely, uint16_t passes, TCrc16& crc) {
  if (likely > 0 && likely <= n && IsFrame(bytes, likely, passes, crc, kShown)) return likely;
  return FrameAt(bytes, n, passes, crc, kShown);
}

// The start of the first frame found in the `window` bytes from `at`; n
// when none is. A frame that starts in the window's first `window - longest
// frame` bytes lies wholly in it, so none of them is missed; one that starts
// later may reach past the window's end.
size_t FirstInWindow(const uint8_t* bytes, size_t n, size_t at, size_t window, uint16_t passes,
                     TCrc16& crc) {
  const size_t end = std::min(n, at + window);
  const std::vector<TFrameSpan> spans = FindFrames(bytes + at, end - at, 0, passes, crc, kShown);
  return spans.empty() ? n : at + spans.front().start;
}

// Where the next frame after damaged bytes at `pos` begins; n when none.
// With segment starts, every byte is tried for one frame's length, then
// only where a segment began; without them, every byte to the end, in
// windows of many frames' length so that little is searched twice.
size_t NextFrame(const uint8_t* bytes, size_t n, size_t pos, uint16_t passes,
                 const std::vector<size_t>& segment_starts, TCrc16& crc) {
  const size_t window = (segment_starts.empty() ? 16 : 2) * kMaxWireFrame;
  const size_t settled = window - kMaxWireFrame;
  for (size_t at = pos + 1; at < n; at += settled) {
    const size_t found = FirstInWindow(bytes, n, at, window, passes, crc);
    if (found < at + settled || at + window >= n) return found;
    if (segment_starts.empty()) continue;
    // Further on, only where a segment began, and before the frame found.
    auto it = std::lower_bound(segment_starts.begin(), segment_starts.end(), at + settled);
    for (; it != segment_starts.end() && *it < found; ++it) {
      if (FrameAt(bytes + *it, n - *it, passes, crc, kShown) > 0) return *it;
    }
    return found;
  }
  return n;
}

}  // namespace

size_t FrameLengthAt(const uint8_t* bytes, size_t n, uint16_t passes) {
  TCrc16 crc;
  return FrameAt(bytes, n, passes, crc, kShown);
}

std::vector<FoundFrame> FramesOf(const uint8_t* bytes, size_t n, uint16_t passes,
                                 const std::vector<size_t>& segment_starts) {
  std::vector<FoundFrame> frames;
  TCrc16 crc;
  size_t pos = 0;
  // Where the search after damaged bytes found the next frame: no frame
  // starts before it.
  size_t next = 0;
  auto segment_end = segment_starts.begin();
  while (pos < n) {
    while (segment_end != segment_starts.end() && *segment_end <= pos) ++segment_end;
    const size_t likely = segment_end == segment_starts.end() ? n - pos : *segment_end - pos;
    if (pos >= next) {
      if (const size_t len = FrameHere(bytes + pos, n - pos, likely, passes, crc)) {
        frames.push_back(Unwrapped(bytes + pos, pos, len, passes, crc));
        pos += len;
        continue;
      }
      // No frame here: the damaged bytes reach to the next frame.
      next = NextFrame(bytes, n, pos, passes, segment_starts, crc);
    }
    // Longer runs are shown in pieces the cipher can take.
    const size_t size = std::min(next - pos, kLongestBlock);
    FoundFrame damaged = Unwrapped(bytes + pos, pos, size, passes, crc);
    damaged.damaged = true;
    frames.push_back(std::move(damaged));
    pos += size;
  }
  return frames;
}

}  // namespace devado::tool
