#include "platform/last_error.h"

namespace devado::platform {

// No such value on this system: a host reads the cause in the log.
void SetLastErrorCode(int32_t) {}

}  // namespace devado::platform
