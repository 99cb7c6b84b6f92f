#include "protect/crc16.h"

namespace devado {
namespace {

// Slicing by eight: table k gives the effect of a byte followed by k zero
// bytes, so eight bytes cost eight independent look-ups instead of a chain
// of eight dependent steps.
constexpr int kSlices = 8;
using SliceTables = std::array<std::array<uint16_t, 256>, kSlices>;

constexpr SliceTables BuildSliceTables() {
  SliceTables t{};
  t[0] = kCrc16Table;
  for (int k = 1; k < kSlices; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const uint16_t prev = t[k - 1][i];
      t[k][i] = static_cast<uint16_t>((prev >> 8) ^ kCrc16Table[prev & 0xFF]);
    }
  }
  return t;
}

constexpr SliceTables kSlice = BuildSliceTables();

}  // namespace

uint16_t TCrc16::UpdateBlock(const void* Data, int32_t Count) {
  if (Data == nullptr || Count <= 0) return Crc;
  const auto* p = static_cast<const uint8_t*>(Data);
  uint16_t c = Crc;
  int32_t n = Count;
  for (; n >= kSlices; n -= kSlices, p += kSlices) {
    c = static_cast<uint16_t>(kSlice[7][(p[0] ^ c) & 0xFF] ^ kSlice[6][(p[1] ^ (c >> 8)) & 0xFF] ^
                              kSlice[5][p[2]] ^ kSlice[4][p[3]] ^ kSlice[3][p[4]] ^
                              kSlice[2][p[5]] ^ kSlice[1][p[6]] ^ kSlice[0][p[7]]);
  }
  return Crc = Crc16Bytewise(c, p, n);
}

TCrc16& SharedCrc16() {
  static TCrc16 crc;
  return crc;
}

}  // namespace devado
