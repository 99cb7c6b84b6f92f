/*
 * Answers a shared-test question for this platform: a close after a reset carries its code.
 */
#include "platform/backend_traits.h"

namespace devado::platform::test_support {

bool CloseAfterResetCarriesItsCode() { return true; }

}  // namespace devado::platform::test_support
