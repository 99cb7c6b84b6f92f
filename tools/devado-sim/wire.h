// Frames as the simulated server writes them, flaws included, and payloads
// as its log shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link.h"
#include "protect/crc16.h"

namespace devado::sim {

// The enciphered frame of a payload, sealed with seal_number (0-9999) unless
// the flaw says otherwise.
std::vector<uint8_t> EncodeFrame(std::string_view payload, Flaw flaw, int32_t seal_number,
                                 uint16_t passes, TCrc16& crc);

}  // namespace devado::sim
