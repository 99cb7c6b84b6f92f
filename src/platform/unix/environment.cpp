/*
 * Reads an environment variable: nothing when it is unset, else a copy of its text, which may be
 * empty.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace devado::platform {

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace devado::platform
