#include "protocol/frame_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "protect/cipher.h"
#include "protocol/frame_search.h"

namespace devado {
namespace {

using Block = TFrameReader::Block;
using Origin = TFrameReader::Origin;

// A run of bytes that belong to no frame is searched up to this size; the
// rest of the run is let go unread, so that a flood costs little.
constexpr size_t kMaxSearchedRun = 4 * kMaxWireFrame;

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

// Bytes handed out as a frame that failed its checks: the payload "?".
Block DamagedMark(size_t wire_size) {
  Block b;
  b.origin = Origin::kDamaged;
  b.wire_size = wire_size;
  b.data = {'?', 0};
  b.frame.payload_len = 1;
  b.frame.bad_crc = true;
  return b;
}

Block Dropped(size_t wire_size) {
  Block b;
  b.origin = Origin::kDropped;
  b.wire_size = wire_size;
  return b;
}

// The whole of the bytes as one frame, checked as a single read always was,
// by its CRC (its seal may still fail). The cipher takes at most 65535 bytes.
bool WholeIsFrame(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc, Block& out,
                  Origin origin) {
  if (n < kFrameOverhead || n > UINT16_MAX) return false;
  uint8_t marker[2];
  if (!DecryptWindow(bytes, static_cast<uint16_t>(n), 0, 255, passes,
                     static_cast<uint16_t>(n - kFrameOverhead), 2, marker) ||
      marker[0] != '$' || marker[1] != '#') {
    return false;
  }
  out = Unwrapped(bytes, n, passes, crc, origin);
  return !out.frame.decrypt_failed && !out.frame.bad_crc;
}

}  // namespace

void TFrameReader::Take(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc,
                        std::vector<Block>& out) {
  if (n == 0) return;
  if (let_go_ >= kMaxSearchedRun) {
    // A flood: let go unread until the wait for the rest gives it up.
    let_go_ += n;
    return;
  }
  // The bytes kept from earlier reads come first; the new read starts at
  // `boundary`.
  const size_t boundary = kept_size_;
  std::vector<uint8_t> buf(boundary + n);
  if (boundary > 0) std::memcpy(buf.data(), kept_.get(), boundary);
  std::memcpy(buf.data() + boundary, bytes, n);
  kept_.reset();
  kept_size_ = 0;

  const auto origin_of = [&](size_t from, size_t to) {
    if (from < boundary) return Origin::kJoined;
    return from == boundary && to == buf.size() ? Origin::kRead : Origin::kSplit;
  };
  Block whole;
  if (WholeIsFrame(buf.data(), buf.size(), passes, crc, whole, origin_of(0, buf.size()))) {
    if (let_go_ > 0) out.push_back(Dropped(let_go_));
    let_go_ = 0;
    out.push_back(std::move(whole));
    return;
  }
  // Frames back to back, as a server writes them, are found at once; a
  // search of the rest finds those behind bytes that belong to none.
  size_t pos = 0;
  while (const size_t len = FrameAt(buf.data() + pos, buf.size() - pos, passes, crc)) {
    if (let_go_ > 0) out.push_back(Dropped(let_go_));
    let_go_ = 0;
    out.push_back(Unwrapped(buf.data() + pos, len, passes, crc, origin_of(pos, pos + len)));
    pos += len;
  }
  // The kept bytes were searched when they came.
  const size_t searched = boundary > pos ? boundary - pos : 0;
  const size_t rest = pos;
  for (const TFrameSpan& f :
       FindFrames(buf.data() + rest, buf.size() - rest, searched, passes, crc)) {
    const size_t start = rest + f.start;
    // Bytes before a sound frame belong to no frame: they get no reply.
    if (start > pos || let_go_ > 0) out.push_back(Dropped(let_go_ + start - pos));
    let_go_ = 0;
    out.push_back(
        Unwrapped(buf.data() + start, f.len, passes, crc, origin_of(start, start + f.len)));
    pos = start + f.len;
  }
  // What may still begin a frame is kept; bytes before it cannot.
  const size_t tail = buf.size() - pos;
  const size_t keep = std::min(tail, kMaxWireFrame - 1);
  let_go_ += tail - keep;
  if (keep > 0) {
    kept_ = std::make_unique<uint8_t[]>(keep);
    std::memcpy(kept_.get(), buf.data() + buf.size() - keep, keep);
    kept_size_ = keep;
  }
}

bool TFrameReader::GiveUp(uint16_t passes, TCrc16& crc, Block& out) {
  if (!Holding()) return false;
  out = let_go_ > 0 ? DamagedMark(let_go_ + kept_size_)
                    : Unwrapped(kept_.get(), kept_size_, passes, crc, Origin::kDamaged);
  Clear();
  return true;
}

}  // namespace devado
