#include "protocol/frame.h"

#include <cstring>

#include "protect/cipher.h"
#include "protect/seal.h"
#include "support/fields.h"

namespace devado {
void WrapFrame(const uint8_t* payload, uint16_t len, int32_t number, uint16_t passes, TCrc16& crc,
               uint8_t* out) {
  std::memset(out, 0, len + kFrameOverhead);
  if (len > 0) std::memcpy(out, payload, len);
  out[len] = '$';
  out[len + 1] = '#';
  IntToField(out + len + 2, number, 4);
  // The key is the low 16 bits of the number; outside 0-9999 nothing is
  // written and the seal stays zero.
  MakeSeal(out, static_cast<uint16_t>(len + 6), static_cast<uint16_t>(number & 0xFFFF));
  crc.Reset();
  const uint16_t sum = crc.UpdateBlock(out, len + 14);
  out[len + 14] = static_cast<uint8_t>(sum & 0xFF);
  out[len + 15] = static_cast<uint8_t>(sum >> 8);
  EncryptData(out, out, static_cast<uint16_t>(len + kFrameTrailer), 0, 255, passes);
}

UnwrappedFrame UnwrapFrame(uint8_t* block, size_t n, uint16_t passes, TCrc16& crc) {
  UnwrappedFrame f;
  f.decrypt_failed = !DecryptData(block, block, static_cast<uint16_t>(n), 0, 255, passes);
  if (n < kFrameOverhead) {
    // Too short to hold a trailer: handled like a frame whose CRC is wrong.
    f.bad_crc = true;
    f.payload_len = 1;
    block[0] = '?';
    block[1] = 0;
    return f;
  }
  const size_t p = n - kFrameOverhead;
  crc.Reset();
  const uint16_t sum = crc.UpdateBlock(block, static_cast<int32_t>(n - 3));
  const uint16_t stored = static_cast<uint16_t>(block[n - 3] | (block[n - 2] << 8));
  // Each failed check marks the first byte at once; the seal check then
  // reads the marked frame.
  if (sum != stored) {
    f.bad_crc = true;
    block[0] = '?';
  }
  f.has_seal_number = true;
  f.seal_number = FieldToIntDef(block + n - 15, 4, -1);
  if (f.seal_number < 0 || !CheckSeal(block, static_cast<uint16_t>(n - 3),
                                      static_cast<uint16_t>(f.seal_number & 0xFFFF))) {
    f.bad_seal = true;
    block[0] = '?';
  }
  f.payload_len = p;
  block[p] = 0;
  return f;
}

}  // namespace devado
