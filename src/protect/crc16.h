// CRC-16/ARC (polynomial 0x8005 reflected, initial value 0, no final XOR),
// the checksum at the end of every frame.
#pragma once

#include <array>
#include <cstdint>

namespace devado {

// The byte-wise table of the reflected generator 0xA001.
constexpr std::array<uint16_t, 256> BuildCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = 0;
    unsigned d = i;
    for (int bit = 0; bit < 8; ++bit) {
      c = ((d ^ c) & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
      d >>= 1;
    }
    table[i] = c;
  }
  return table;
}

inline constexpr std::array<uint16_t, 256> kCrc16Table = BuildCrc16Table();

constexpr uint16_t Crc16Step(uint16_t crc, uint8_t b) {
  return static_cast<uint16_t>((crc >> 8) ^ kCrc16Table[(b ^ crc) & 0xFF]);
}

// The CRC of a block byte by byte: the definition the sliced form must match.
constexpr uint16_t Crc16Bytewise(uint16_t crc, const uint8_t* p, int32_t count) {
  for (int32_t i = 0; i < count; ++i) crc = Crc16Step(crc, p[i]);
  return crc;
}

class TCrc16 {
 public:
  void Reset() { Crc = 0; }
  uint16_t UpdateByte(uint8_t b) { return Crc = Crc16Step(Crc, b); }
  // Takes Count bytes; with Count 0 or less (or no data) nothing is taken.
  uint16_t UpdateBlock(const void* Data, int32_t Count);
  uint16_t Value() const { return Crc; }

 private:
  uint16_t Crc = 0;  // NOLINT(readability-identifier-naming): the protocol's name
};

// The library's one calculator, used by the frame code on the message thread.
TCrc16& SharedCrc16();

}  // namespace devado
