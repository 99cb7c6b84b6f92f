/*
 * Gives the tick interval in milliseconds, read once from DEVADO_TICK_MS, so later changes to the
 * variable are not seen.
 */
#include "platform/tick.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace devado::platform {

uint32_t TickMilliseconds() {
  static const uint32_t tick = [] {
    const std::optional<std::string> text = GetEnv("DEVADO_TICK_MS");
    if (!text || text->empty()) return 1000u;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text->c_str(), &end, 10);
    // Only a whole decimal number from 1 to 60000 is used: '500ms', '0' or '70000' all give 1000.
    return (*end == '\0' && value > 0 && value <= 60000) ? static_cast<uint32_t>(value) : 1000u;
  }();
  return tick;
}

}  // namespace devado::platform
