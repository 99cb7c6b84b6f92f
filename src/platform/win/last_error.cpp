/*
 * Sets the calling thread's system last-error value from a signed code, passed through as a DWORD.
 */
#include "platform/last_error.h"

#include "platform/win/system.h"

namespace devado::platform {

void SetLastErrorCode(int32_t code) { ::SetLastError(static_cast<DWORD>(code)); }

}  // namespace devado::platform
