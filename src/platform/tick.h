// Process-wide settings of the platform layer that the layers above read.
#pragma once

#include <cstdint>

namespace devado::platform {

// Milliseconds in one protocol countdown second (DEVADO_TICK_MS, default 1000).
uint32_t TickMilliseconds();

}  // namespace devado::platform
