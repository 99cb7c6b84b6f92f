// How a read that is not one client frame looks: the frames found one after
// the other from its start and the bytes left over, for the protocol error
// that the strict server logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protect/crc16.h"
#include "protocol/frame.h"

namespace devado::sim {

// The longest frame a client sends: the longest message, its trailer, the
// IV. One byte less than kMaxWireFrame, the longest a server may send (an
// answer of 1024 bytes with a sequence character in front): a client's
// longest message carries none (for the servers that take one, the library
// refuses a transaction without room for it).
inline constexpr size_t kLongestFrame = kMaxPayload + kFrameOverhead;

// Whether the n bytes are one sound frame: its "$#" marker and its CRC.
bool IsFrame(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc);

// The wire length of the shortest sound frame (marker and CRC) at the start
// of the bytes; 0 when none starts there.
size_t FrameAt(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc);

// "holds 2 frames", "holds 1 frame and 12 bytes more", "holds no frame".
std::string DescribeRead(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc);

}  // namespace devado::sim
