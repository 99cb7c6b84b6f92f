// Finds the frames in the bytes one side of a connection sent, whatever the
// segments that carried them: a frame has no length field, so a frame is a
// run of bytes whose deciphered trailer reads "$#", four digits, and whose
// CRC holds. At each place the shortest such run is taken; bytes that start
// no frame are handed out as one damaged block reaching to the next frame
// (or to the end), never dropped.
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
// byte for two frames' length, then only where a segment began, so that a
// long run of foreign bytes costs little. Without them every byte is tried.
std::vector<FoundFrame> FindFrames(const uint8_t* bytes, size_t n, uint16_t passes,
                                   const std::vector<size_t>& segment_starts = {});

// Whether a frame enciphered with these passes starts at `bytes`: the
// number of passes a capture was made with is the one whose frames check.
bool FrameStartsAt(const uint8_t* bytes, size_t n, uint16_t passes);

}  // namespace devado::tool
