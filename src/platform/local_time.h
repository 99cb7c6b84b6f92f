// The local date and time of the system.
#pragma once

#include <cstdint>

namespace devado::platform {

struct LocalTime {
  int32_t year = 0;    // four digits
  int32_t month = 0;   // 1 to 12
  int32_t day = 0;     // 1 to 31
  int32_t hour = 0;    // 0 to 23
  int32_t minute = 0;  // 0 to 59
  int32_t second = 0;  // 0 to 59 (60 in a leap second)
};

LocalTime LocalNow();

}  // namespace devado::platform
