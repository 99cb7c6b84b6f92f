/*
 * Loads shared libraries with dlopen, looks up their symbols and unloads them, with loading and
 * lookup able to fail on purpose through the fault hooks. It also finds the folder of the library
 * holding this code from the process's memory map, builds library file names and prints reports
 * meant for now.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/fault.h"

namespace devado::platform {

Module LoadModule(const std::string& name) {
  if (name.empty() || InjectFault(FaultSite::kModuleLoad)) return nullptr;
  // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at first call;
  // RTLD_LOCAL keeps its symbols out of later lookups.
  return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* ModuleSymbol(Module module, const char* name) {
  if (module == nullptr || name == nullptr || InjectFault(FaultSite::kModuleSymbol)) return nullptr;
  return ::dlsym(module, name);
}

void UnloadModule(Module module) {
  if (module != nullptr) ::dlclose(module);
}

std::string ThisModuleFolder() {
  // The kernel names the file mapped at this code's address by its absolute
  // path, whatever name it was loaded by and wherever the process has moved.
  const auto address = reinterpret_cast<uintptr_t>(&ThisModuleFolder);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    char* end = nullptr;
    const uintptr_t from = std::strtoull(line.c_str(), &end, 16);
    if (end == nullptr || *end != '-') continue;
    const uintptr_t to = std::strtoull(end + 1, nullptr, 16);
    if (address < from || address >= to) continue;
    const size_t path = line.find('/');
    if (path == std::string::npos) return {};
    const size_t slash = line.rfind('/');
    // From the path's first slash up to and including its last one; a mapping without a path
    // yields an empty string.
    return line.substr(path, slash - path + 1);
  }
  return {};
}

std::string LibraryFileName(const std::string& base) { return "lib" + base + ".so"; }

void ReportToOperator(const std::string& text, OperatorReport where) {
  if (where == OperatorReport::kNow) std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace devado::platform
