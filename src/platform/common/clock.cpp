/*
 * Reads the steady clock as a whole count of nanoseconds, which changes to the wall clock do not
 * move.
 */
#include <chrono>

#include "platform/common/backend_shared.h"

namespace devado::platform::detail {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace devado::platform::detail
