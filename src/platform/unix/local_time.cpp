/*
 * Reads the clock and splits it into local calendar fields: full year, months counted from one.
 */
#include "platform/local_time.h"

#include <ctime>

namespace devado::platform {

LocalTime LocalNow() {
  const time_t now = ::time(nullptr);
  struct tm parts {};
  ::localtime_r(&now, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace devado::platform
