#include "platform/tick.h"

#include <cstdlib>

namespace devado::platform {

uint32_t TickMilliseconds() {
  static const uint32_t tick = [] {
    const char* text = std::getenv("DEVADO_TICK_MS");
    if (text == nullptr || *text == '\0') return 1000u;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return (*end == '\0' && value > 0 && value <= 60000) ? static_cast<uint32_t>(value) : 1000u;
  }();
  return tick;
}

}  // namespace devado::platform
