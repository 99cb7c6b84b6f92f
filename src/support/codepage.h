// Conversion between the ANSI character set (Windows-1252) that host
// applications use and the OEM set (code page 850) that message fields
// carry. ASCII is the same in both. The two sets share the Latin-1
// letters and signs; the characters that only one set has are paired with
// each other in order, so every text survives the round trip unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devado {

uint8_t AnsiToOem(uint8_t c);
uint8_t OemToAnsi(uint8_t c);

// Convert n bytes; source and dest may be the same buffer. On Windows these
// follow the system's ANSI and OEM code pages instead of the fixed ones.
void AnsiToOemBuff(const void* source, void* dest, size_t n);
void OemToAnsiBuff(const void* source, void* dest, size_t n);

}  // namespace devado
