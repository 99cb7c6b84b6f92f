#include "hostlink/frame_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "protect/cipher.h"

namespace devado {
namespace {

using Block = TFrameReader::Block;
using Origin = TFrameReader::Origin;

Block Unwrapped(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc, Origin origin) {
  Block b;
  b.origin = origin;
  b.wire_size = n;
  b.data.assign(bytes, bytes + n);
  b.data.resize(std::max<size_t>(n + 1, 2));
  b.frame = UnwrapFrame(b.data.data(), n, passes, crc);
  b.data.resize(b.frame.payload_len + 1);
  return b;
}

bool CrcHolds(const UnwrappedFrame& f) { return !f.decrypt_failed && !f.bad_crc; }

bool Intact(const UnwrappedFrame& f) { return CrcHolds(f) && !f.bad_seal; }

// The trailer of a candidate frame as far as it can be told without
// deciphering the whole: "$#" (and four digits, with `digits`) where the
// trailer begins. Few other byte strings pass, so the full checks run almost
// only on real frames.
bool TrailerLooksRight(const uint8_t* bytes, size_t n, uint16_t passes, bool digits) {
  uint8_t t[6];
  const uint16_t count = digits ? 6 : 2;
  if (!DecryptWindow(bytes, static_cast<uint16_t>(n), 0, 255, passes,
                     static_cast<uint16_t>(n - kFrameOverhead), count, t)) {
    return false;
  }
  if (t[0] != '$' || t[1] != '#') return false;
  return std::all_of(t + 2, t + count, [](uint8_t c) { return c >= '0' && c <= '9'; });
}

// The whole of the bytes as one frame, checked as a single read always was,
// by its CRC (its seal may still fail). The cipher takes at most 65535 bytes.
bool WholeIsFrame(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc, Block& out,
                  Origin origin) {
  if (n < kFrameOverhead || n > UINT16_MAX || !TrailerLooksRight(bytes, n, passes, false)) {
    return false;
  }
  out = Unwrapped(bytes, n, passes, crc, origin);
  return CrcHolds(out.frame);
}

// A candidate that passes every check of a frame.
bool IsStrictFrame(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc, Block& out,
                   Origin origin) {
  if (n < kFrameOverhead || n > kMaxWireFrame || !TrailerLooksRight(bytes, n, passes, true)) {
    return false;
  }
  out = Unwrapped(bytes, n, passes, crc, origin);
  return Intact(out.frame);
}

// The shortest frame at the start of the bytes; 0 when there is none.
size_t FrameAtStart(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc, Block& out,
                    Origin origin) {
  const size_t longest = std::min(n, kMaxWireFrame);
  for (size_t len = kFrameOverhead; len <= longest; ++len) {
    if (IsStrictFrame(bytes, len, passes, crc, out, origin)) return len;
  }
  return 0;
}

// The shortest frame that ends where `end` is; 0 when there is none.
size_t FrameEndingAt(const uint8_t* bytes, size_t end, uint16_t passes, TCrc16& crc) {
  const size_t longest = std::min(end, kMaxWireFrame);
  Block unused;
  for (size_t len = kFrameOverhead; len <= longest; ++len) {
    if (IsStrictFrame(bytes + end - len, len, passes, crc, unused, Origin::kSplit)) return len;
  }
  return 0;
}

// Where the frames that end the bytes begin: n when no frame ends them.
size_t StartOfTrailingFrames(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc) {
  size_t end = n;
  while (size_t len = FrameEndingAt(bytes, end, passes, crc)) end -= len;
  return end;
}

}  // namespace

void TFrameReader::Take(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc,
                        std::vector<Block>& out) {
  if (n == 0) return;
  // The bytes kept from earlier reads come first; the new read starts at
  // `boundary`.
  const size_t boundary = kept_size_;
  std::vector<uint8_t> buf(boundary + n);
  if (boundary > 0) std::memcpy(buf.data(), kept_.get(), boundary);
  std::memcpy(buf.data() + boundary, bytes, n);
  Clear();

  const size_t pos = TakeFrames(buf, boundary, passes, crc, out);
  const size_t left = buf.size() - pos;
  if (left > kMaxWireFrame) {
    Block b;
    b.origin = Origin::kTooLong;
    b.wire_size = left;
    out.push_back(std::move(b));
  } else if (left > 0) {
    kept_ = std::make_unique<uint8_t[]>(left);
    std::memcpy(kept_.get(), buf.data() + pos, left);
    kept_size_ = left;
  }
}

size_t TFrameReader::TakeFrames(const std::vector<uint8_t>& buf, size_t boundary, uint16_t passes,
                                TCrc16& crc, std::vector<Block>& out) {
  const auto origin_of = [&](size_t from, size_t to) {
    if (from < boundary) return Origin::kJoined;
    return from == boundary && to == buf.size() ? Origin::kRead : Origin::kSplit;
  };
  size_t pos = 0;
  while (pos < buf.size()) {
    const uint8_t* rest = buf.data() + pos;
    const size_t len = buf.size() - pos;
    Block b;
    if (WholeIsFrame(rest, len, passes, crc, b, origin_of(pos, buf.size()))) {
      out.push_back(std::move(b));
      return buf.size();
    }
    if (const size_t m = FrameAtStart(rest, len, passes, crc, b, Origin::kSplit)) {
      b.origin = origin_of(pos, pos + m);
      out.push_back(std::move(b));
      pos += m;
      continue;
    }
    // No frame starts here. The bytes before the next frame, at the start of
    // the latest read or among those that end the block, belong to none.
    const uint8_t* read = buf.data() + boundary;
    const size_t read_len = buf.size() - boundary;
    size_t skip = 0;
    if (pos < boundary && (WholeIsFrame(read, read_len, passes, crc, b, Origin::kRead) ||
                           FrameAtStart(read, read_len, passes, crc, b, Origin::kRead))) {
      skip = boundary - pos;
    } else {
      skip = StartOfTrailingFrames(rest, len, passes, crc);
      if (skip == 0 || skip == len) return pos;
    }
    out.push_back(Unwrapped(rest, skip, passes, crc, Origin::kDamaged));
    pos += skip;
  }
  return pos;
}

bool TFrameReader::GiveUp(uint16_t passes, TCrc16& crc, Block& out) {
  if (kept_size_ == 0) return false;
  out = Unwrapped(kept_.get(), kept_size_, passes, crc, Origin::kDamaged);
  Clear();
  return true;
}

}  // namespace devado
