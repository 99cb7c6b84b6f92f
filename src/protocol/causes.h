// Why a session ended: a socket error in the Windows Sockets numbering where
// a socket call failed, else one of the library's own causes (the
// DV_REASON_* values of the public header), which carry bit 29, the bit
// Windows keeps for applications' own error codes, so that the two never
// meet.
#pragma once

#include <cstdint>

#include "devado32.h"

namespace devado {

inline constexpr int32_t kLibraryCauseBit = 0x20000000;

inline bool IsLibraryCause(int32_t cause) { return (cause & kLibraryCauseBit) != 0; }

}  // namespace devado
