// The process's environment, where the library's settings (DEVADO_HOME,
// DEVADO_LOG_DIR, DEVADO_TICK_MS, ...) come from.
#pragma once

#include <optional>
#include <string>

namespace devado::platform {

// The value of an environment variable; nothing when it is not set. On
// Windows the process's own environment block, which SetEnvironmentVariable
// changes: the C runtime's copy is taken when the runtime starts and misses
// what a host sets later, before it loads the library.
std::optional<std::string> GetEnv(const char* name);

}  // namespace devado::platform
