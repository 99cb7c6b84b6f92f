#include "platform/backend_traits.h"

namespace devado::platform::testing {

bool CloseAfterResetCarriesItsCode() { return true; }

}  // namespace devado::platform::testing
