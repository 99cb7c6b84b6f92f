// The frames in the bytes one side of a connection sent, whatever the
// segments that carried them, found with the protocol's own frame finder:
// a frame is a run of bytes whose deciphered trailer reads "$#" and whose
// CRC holds, whatever its seal. At each place the shortest such run is
// taken; bytes that start no frame are handed out as one damaged block
// reaching to the next frame (or to the end), never dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devado::tool {

struct FoundFrame {
  size_t offset = 0;     // in the bytes given
  size_t wire_size = 0;  // bytes on the wire, the IV byte included
  bool damaged = false;  // no frame: the bytes deciphered as one anyway
  bool crc_ok = false;
  bool seal_ok = false;
  std::string seal_field;  // the four characters of the seal number
  std::string payload;     // deciphered, its first byte as sent
};

// The frames of `bytes`, deciphered with the given passes (7 or 10).
// `segment_starts` (ascending offsets) are where the segments that carried
// the bytes began: past damaged bytes the next frame is looked for at every
// byte for one frame's length, then only where a segment began, so that a
// long run of foreign bytes costs little. Without them every byte is tried.
std::vector<FoundFrame> FramesOf(const uint8_t* bytes, size_t n, uint16_t passes,
                                 const std::vector<size_t>& segment_starts = {});

// The length of the frame enciphered with these passes that starts at
// `bytes`; 0 when none does.
size_t FrameLengthAt(const uint8_t* bytes, size_t n, uint16_t passes);

}  // namespace devado::tool
