#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace devado::platform {

Module LoadModule(const std::string& name) {
  if (name.empty()) return nullptr;
  return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* ModuleSymbol(Module module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return ::dlsym(module, name);
}

void FreeModule(Module module) {
  if (module != nullptr) ::dlclose(module);
}

std::string ThisModuleFolder() {
  Dl_info info{};
  std::string path;
  if (::dladdr(reinterpret_cast<void*>(&ThisModuleFolder), &info) != 0 &&
      info.dli_fname != nullptr) {
    path = info.dli_fname;
  }
  // Code linked into the program itself may be named by a bare or relative
  // name: the program's own path is then the one to trust.
  if (path.empty() || path.front() != '/') {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    path.assign(buffer, static_cast<size_t>(n));
  }
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LibraryFileName(const std::string& base) { return "lib" + base + ".so"; }

}  // namespace devado::platform
