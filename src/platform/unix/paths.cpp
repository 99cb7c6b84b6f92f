#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace devado::platform {
namespace {

std::mutex folders_lock;
std::optional<std::string> home_folder;  // guarded by folders_lock
std::optional<std::string> host_folder;  // guarded by folders_lock

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "./";
  path.resize(static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

std::string HomeFolder() {
  std::lock_guard<std::mutex> guard(folders_lock);
  if (!home_folder) {
    const std::string home = Setting("DEVADO_HOME");
    home_folder = WithSlash(home.empty() ? "/etc/devado" : home);
  }
  return *home_folder;
}

std::string HostExecutableFolder() {
  std::lock_guard<std::mutex> guard(folders_lock);
  if (!host_folder) {
    const std::string dir = Setting("DEVADO_LOG_DIR");
    host_folder = dir.empty() ? ExecutableFolder() : WithSlash(dir);
  }
  return *host_folder;
}

void SetHomeFolder(std::string folder) {
  std::lock_guard<std::mutex> guard(folders_lock);
  if (folder.empty()) {
    home_folder.reset();
  } else {
    home_folder = WithSlash(std::move(folder));
  }
}

void SetHostExecutableFolder(std::string folder) {
  std::lock_guard<std::mutex> guard(folders_lock);
  if (folder.empty()) {
    host_folder.reset();
  } else {
    host_folder = WithSlash(std::move(folder));
  }
}

}  // namespace devado::platform
