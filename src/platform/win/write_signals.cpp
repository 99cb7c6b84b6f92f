#include "platform/thread.h"

namespace devado::platform {

// Windows raises no signal for a full disk or a broken pipe: the call fails.
void BlockWriteSignals() {}

}  // namespace devado::platform
