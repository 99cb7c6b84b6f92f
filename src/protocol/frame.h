// The frame that carries every message on the connection: the payload, "$#",
// the seal number as four characters, the 8-character seal, the CRC-16 (low
// byte first), the whole enciphered over 0-255. A frame has no length field:
// the frame reader (frame_reader.h) finds where each one ends in what the
// socket delivers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protect/crc16.h"

namespace devado {

inline constexpr size_t kFrameTrailer = 16;                  // "$#", seal number, seal, CRC
inline constexpr size_t kFrameOverhead = kFrameTrailer + 1;  // and the IV byte
// The longest message a frame carries: the host's transaction message (the
// longest the library takes) or an answer.
inline constexpr uint16_t kMaxPayload = 1024;
// The longest frame that can arrive: the longest message, the sequence
// character in front of it, its trailer and the IV.
inline constexpr size_t kMaxReceivedPayload = kMaxPayload + 1;
inline constexpr size_t kMaxWireFrame = kMaxReceivedPayload + kFrameOverhead;

// The cipher passes of every frame unless an installation selects 10.
inline constexpr uint16_t kDefaultCipherPasses = 7;

// Writes the enciphered frame of `len` payload bytes to `out`, which must
// hold len + 17 bytes. A seal number outside 0-9999 gives a seal of zeros.
void WrapFrame(const uint8_t* payload, uint16_t len, int32_t seal_number, uint16_t passes,
               TCrc16& crc, uint8_t* out);

struct UnwrappedFrame {
  size_t payload_len = 0;  // the payload is at the start of the block
  bool decrypt_failed = false;
  bool bad_crc = false;  // also for a block too short to be a frame
  bool bad_seal = false;
  bool has_seal_number = false;
  int32_t seal_number = -1;  // -1 when its field is not a number
};

// Deciphers and checks a received block of n bytes in place. A frame that
// fails a check keeps its payload with '?' as the first byte; a block of
// fewer than 17 bytes becomes the payload "?". The block must have room for
// n + 1 bytes: a zero byte is put after the payload.
UnwrappedFrame UnwrapFrame(uint8_t* block, size_t n, uint16_t passes, TCrc16& crc);

}  // namespace devado
