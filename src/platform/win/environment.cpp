#include "platform/environment.h"

#include <string>

#include "platform/win/system.h"

namespace devado::platform {

std::optional<std::string> GetEnv(const char* name) {
  std::string value(64, '\0');
  for (;;) {
    // An empty value gives 0 as an unset one does; only the error tells them apart.
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the terminating zero when the buffer was short
  }
}

}  // namespace devado::platform
