/*
 * Gives the fixed system folder and the executable's folder, read from /proc/self/exe with a
 * trailing slash, falling back to "./" on failure or truncation.
 */
#include <unistd.h>

#include <string>

#include "platform/common/backend.h"

namespace devado::platform::detail {

std::string SystemHomeFolder() { return "/etc/devado/"; }

std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "./";
  path.resize(static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

bool IsPathSeparator(char c) { return c == '/'; }

}  // namespace devado::platform::detail
