// Finds the frames in the bytes that a connection delivers. A frame has no
// length field, and one read usually returns one frame; but a client that
// reads late finds two frames in one block, and a network may deliver a frame
// in pieces. The reader takes the bytes of each read and hands out the frames
// in them in order, keeping an unfinished frame until the rest arrives.
//
// A block that checks as one frame (its "$#" marker and its CRC) is one
// frame, whatever its seal. Otherwise frames
// are looked for at its start, shortest first, then at the start of the
// latest read and at its end; a frame found there must also carry the "$#"
// marker, a readable seal number and its seal. Bytes before a frame that
// belong to none are handed out as one damaged block. What is left at the end
// is kept, up to one frame's worth, for the next read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hostlink/frame.h"

namespace devado {

// The longest frame on the wire: the longest payload, its trailer and the IV.
inline constexpr size_t kMaxWireFrame = kMaxPayload + kFrameOverhead;

class TFrameReader {
 public:
  enum class Origin : uint8_t {
    kRead,     // exactly the bytes of one read
    kSplit,    // one of the frames of a longer block
    kJoined,   // completed from the bytes of more than one read
    kDamaged,  // bytes that belong to no frame, given up
    kTooLong,  // more bytes than a frame holds, with no frame to be found
  };

  struct Block {
    Origin origin = Origin::kRead;
    size_t wire_size = 0;
    // The frame unwrapped: its payload at the start, then a zero byte. Empty
    // for kTooLong.
    std::vector<uint8_t> data;
    UnwrappedFrame frame;
  };

  // Takes the bytes of one read and appends the blocks they complete.
  void Take(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc, std::vector<Block>& out);

  // Hands out the bytes kept so far as one block, unwrapped as they are:
  // they did not become a frame in time. False when none are kept.
  bool GiveUp(uint16_t passes, TCrc16& crc, Block& out);

  size_t Kept() const { return kept_size_; }
  void Clear() {
    kept_.reset();
    kept_size_ = 0;
  }

 private:
  // Hands out the frames of buf and the bytes between them that belong to
  // none; returns where the bytes begin that may still become a frame.
  static size_t TakeFrames(const std::vector<uint8_t>& buf, size_t boundary, uint16_t passes,
                           TCrc16& crc, std::vector<Block>& out);

  // Every session has a reader: a pointer and a count, rather than a vector,
  // keep it small.
  std::unique_ptr<uint8_t[]> kept_;
  size_t kept_size_ = 0;
};

}  // namespace devado
