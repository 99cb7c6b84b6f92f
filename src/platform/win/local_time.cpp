/*
 * Reads the local wall-clock time to the second; milliseconds and weekday are dropped.
 */
#include "platform/local_time.h"

#include "platform/win/system.h"

namespace devado::platform {

LocalTime LocalNow() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace devado::platform
