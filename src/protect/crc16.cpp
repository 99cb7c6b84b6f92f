#include "protect/crc16.h"

namespace devado {

uint16_t TCrc16::UpdateBlock(const void* Data, int32_t Count) {
  if (Data == nullptr || Count <= 0) return Crc;
  const auto* p = static_cast<const uint8_t*>(Data);
  uint16_t c = Crc;
  for (int32_t i = 0; i < Count; ++i) c = Crc16Step(c, p[i]);
  return Crc = c;
}

TCrc16& SharedCrc16() {
  static TCrc16 crc;
  return crc;
}

}  // namespace devado
