// The seal: an 8-character keyed check value over a frame, a CRC-16/ARC run
// over the covered bytes interleaved with a key derived from a key number
// (0-9999) and the base key shared with the transaction servers.
#pragma once

#include <array>
#include <cstdint>

namespace devado {

inline constexpr unsigned kSealBaseKeySize = 125;
inline constexpr unsigned kSealSize = 8;
inline constexpr uint16_t kMaxSealKeyNo = 9999;

// Writes the seal of Buf[0 .. Len - 1] to Buf[Len .. Len + 7]. False, and
// nothing written, when KeyNo is above 9999 or Buf is null.
bool MakeSeal(void* Buf, uint16_t Len, uint16_t KeyNo);

// True when Len >= 9 and the last 8 of the Len bytes are the seal of the
// bytes before them under KeyNo.
bool CheckSeal(const void* Buf, uint16_t Len, uint16_t KeyNo);

// The seal key for a key number (exposed for tests).
std::array<uint8_t, kSealBaseKeySize> SealKey(uint16_t KeyNo);

// The base key this build was made with.
const std::array<uint8_t, kSealBaseKeySize>& SealBaseKey();

}  // namespace devado
