// Finds every frame inside a block of bytes, wherever it starts: for reads
// that hold more than one frame, pieces of frames, or bytes that belong to
// none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protect/crc16.h"

namespace devado {

struct TFrameSpan {
  size_t start;
  size_t len;
};

// The frames of at most kMaxWireFrame bytes in the block that pass every
// check (the "$#" marker, a readable seal number, the seal and the CRC) and
// end after its first `ending_after` bytes, which were searched before. In
// order of their start, the shortest at each start, none overlapping the one
// before.
std::vector<TFrameSpan> FindFrames(const uint8_t* bytes, size_t n, size_t ending_after,
                                   uint16_t passes, TCrc16& crc);

// The length of the shortest such frame that starts the block; 0 when none
// does. Much quicker than a search of the whole block.
size_t FrameAt(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc);

// The bytes are one frame that passes every check.
bool IsSoundFrame(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc);

}  // namespace devado
