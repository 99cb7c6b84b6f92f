#include "wire.h"

#include <cstring>

#include "protect/cipher.h"
#include "protocol/frame.h"

namespace devado::sim {

std::vector<uint8_t> EncodeFrame(std::string_view payload, Flaw flaw, int32_t seal_number,
                                 uint16_t passes, TCrc16& crc) {
  const auto len = static_cast<uint16_t>(payload.size());
  std::vector<uint8_t> out(len + kFrameOverhead);
  WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()), len, seal_number, passes, crc,
            out.data());
  if (Has(flaw, Flaw::kBadSeal)) {
    // Open the frame again and put a letter among the seal number's digits:
    // the receiver can take no seal number from it, so no seal either. The
    // CRC is made anew, so that only the seal check fails.
    DecryptData(out.data(), out.data(), static_cast<uint16_t>(out.size()), 0, 255, passes);
    std::memcpy(out.data() + len + 2, "12a4", 4);
    std::memset(out.data() + len + 6, 0, 8);
    crc.Reset();
    const uint16_t sum = crc.UpdateBlock(out.data(), len + 14);
    out[len + 14] = static_cast<uint8_t>(sum & 0xFF);
    out[len + 15] = static_cast<uint8_t>(sum >> 8);
    EncryptData(out.data(), out.data(), static_cast<uint16_t>(len + kFrameTrailer), 0, 255, passes);
  }
  // Last, so that the damage is on the wire, whatever came before.
  if (Has(flaw, Flaw::kDamaged)) out[out.size() / 2] ^= 0x5A;
  return out;
}

}  // namespace devado::sim
