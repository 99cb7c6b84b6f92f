// The system's conversion between the ANSI character set of host programs
// and the OEM set that message fields carry, where the system has one: on
// Windows the code pages the user chose (CharToOemBuffA, OemToCharBuffA).
#pragma once

#include <cstddef>

namespace devado::platform {

// Convert n bytes; source and dest may be the same buffer. False, with
// nothing done, where the system has no such conversion: the caller then
// uses fixed code pages of its own.
bool SystemAnsiToOem(const void* source, void* dest, size_t n);
bool SystemOemToAnsi(const void* source, void* dest, size_t n);

}  // namespace devado::platform
