// The calling thread's last error as the system keeps it for a program's
// callers: Windows' GetLastError. An export that fails leaves its cause
// there, as a system function does. Linux keeps no such value for a
// library's callers (errno belongs to the C library's own calls), so
// nothing is set there.
#pragma once

#include <cstdint>

namespace devado::platform {

void SetLastErrorCode(int32_t code);

}  // namespace devado::platform
