#include "platform/paths.h"

#include <mutex>
#include <optional>

#include "platform/common/backend.h"
#include "platform/environment.h"

namespace devado::platform {
namespace {

std::mutex folders_lock;
std::optional<std::string> home_folder;  // guarded by folders_lock
std::optional<std::string> host_folder;  // guarded by folders_lock

std::string WithSlash(std::string folder) {
  if (!folder.empty() && !detail::IsPathSeparator(folder.back())) folder += '/';
  return folder;
}

std::string Setting(const char* name) { return GetEnv(name).value_or(""); }

}  // namespace

// The settings come first on every system, so that tests and trials can
// point the library at folders of their own.
std::string HomeFolder() {
  std::lock_guard<std::mutex> guard(folders_lock);
  if (!home_folder) {
    const std::string home = Setting("DEVADO_HOME");
    home_folder = home.empty() ? detail::SystemHomeFolder() : WithSlash(home);
  }
  return *home_folder;
}

std::string HostExecutableFolder() {
  std::lock_guard<std::mutex> guard(folders_lock);
  if (!host_folder) {
    const std::string dir = Setting("DEVADO_LOG_DIR");
    host_folder = dir.empty() ? detail::ExecutableFolder() : WithSlash(dir);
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
