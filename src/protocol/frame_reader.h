// Finds the frames in the bytes that a connection delivers. A frame has no
// length field, and one read usually returns one frame; but a client that
// reads late finds two frames in one block, a network may deliver a frame in
// pieces, and a hostile or faulty line adds bytes that belong to no frame.
// The reader takes the bytes of each read and hands out the frames in them in
// order, keeping what may still become a frame until the rest arrives.
//
// A block that checks as one frame (its "$#" marker and its CRC) is one
// frame, whatever its seal. Otherwise every frame in the bytes is found,
// wherever it starts: a frame found inside must also carry a readable seal
// number and its seal. Bytes before a frame that belong to none are dropped;
// bytes that may not begin a frame any more are let go and counted, and the
// wait for the rest gives them up as one damaged block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/frame.h"

namespace devado {

class TFrameReader {
 public:
  enum class Origin : uint8_t {
    kRead,     // exactly the bytes of one read
    kSplit,    // one of the frames of a longer block
    kJoined,   // completed from the bytes of more than one read
    kDamaged,  // bytes that became no frame in time, given up
    kDropped,  // bytes that belong to no frame, followed by a frame
  };

  struct Block {
    Origin origin = Origin::kRead;
    size_t wire_size = 0;
    // The frame unwrapped: its payload at the start, then a zero byte. Empty
    // for kDropped.
    std::vector<uint8_t> data;
    UnwrappedFrame frame;
  };

  // Takes the bytes of one read and appends the blocks they complete.
  void Take(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc, std::vector<Block>& out);

  // Hands out the bytes held so far as one damaged block: they did not
  // become a frame in time. False when none are held.
  bool GiveUp(uint16_t passes, TCrc16& crc, Block& out);

  // Bytes kept for the next read.
  size_t Kept() const { return kept_size_; }
  // Bytes are held, kept or let go, that no frame has followed yet.
  bool Holding() const { return kept_size_ > 0 || let_go_ > 0; }
  void Clear() {
    kept_.reset();
    kept_size_ = 0;
    let_go_ = 0;
  }

 private:
  // Every session has a reader: a pointer and a count, rather than a vector,
  // keep it small.
  std::unique_ptr<uint8_t[]> kept_;
  size_t kept_size_ = 0;
  // Bytes let go since the last frame: they could not begin one.
  size_t let_go_ = 0;
};

}  // namespace devado
