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

// What bytes must pass to count as a frame.
enum class TFrameCheck : uint8_t {
  // The "$#" marker, a seal number of four digits, the seal and the CRC:
  // what the library takes from a block that is not one frame.
  kSound,
  // The "$#" marker and the CRC: a frame whose seal fails is still a frame,
  // for the tools that show such frames rather than skip them.
  kMarkerAndCrc,
};

// The frames of at most kMaxWireFrame bytes in the block that pass the
// check and end after its first `ending_after` bytes, which were searched
// before. In order of their start, the shortest at each start, none
// overlapping the one before.
std::vector<TFrameSpan> FindFrames(const uint8_t* bytes, size_t n, size_t ending_after,
                                   uint16_t passes, TCrc16& crc,
                                   TFrameCheck check = TFrameCheck::kSound);

// The length of the shortest such frame that starts the block; 0 when none
// does. Much quicker than a search of the whole block.
size_t FrameAt(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc,
               TFrameCheck check = TFrameCheck::kSound);

// The n bytes are one frame that passes the check.
bool IsFrame(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc, TFrameCheck check);

// The bytes are one frame that passes every check.
inline bool IsSoundFrame(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc) {
  return IsFrame(bytes, n, passes, crc, TFrameCheck::kSound);
}

}  // namespace devado
