/*
 * Wraps the system's library loader, finds the folder of the module holding this code, and reports
 * text to an operator, either at once through debugger output or otherwise through the event log.
 */
#include "platform/module.h"

#include <string>

#include "platform/fault.h"
#include "platform/win/system.h"

namespace devado::platform {

Module LoadModule(const std::string& name) {
  // An injected fault returns null just as a failed load does, so callers see one outcome.
  if (name.empty() || InjectFault(FaultSite::kModuleLoad)) return nullptr;
  return reinterpret_cast<Module>(::LoadLibraryA(name.c_str()));
}

void* ModuleSymbol(Module module, const char* name) {
  if (module == nullptr || name == nullptr || InjectFault(FaultSite::kModuleSymbol)) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void UnloadModule(Module module) {
  if (module != nullptr) ::FreeLibrary(static_cast<HMODULE>(module));
}

// The module that holds this code, whether that is the host program or a
// library: a library loaded by bare name is otherwise looked for beside the
// host program only.
std::string ThisModuleFolder() {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&ThisModuleFolder), &module)) {
    return {};
  }
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(module, path, MAX_PATH);
  // n equal to MAX_PATH means the path was cut short; an empty string is returned rather than a
  // truncated folder.
  if (n == 0 || n >= MAX_PATH) return {};
  const std::string file(path, n);
  const size_t slash = file.find_last_of("\\/");
  // The separator stays: C:\lib\x.dll gives C:\lib\.
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string LibraryFileName(const std::string& base) { return base + ".dll"; }

void ReportToOperator(const std::string& text, OperatorReport where) {
  if (where == OperatorReport::kNow) {
    ::OutputDebugStringA((text + "\n").c_str());
    return;
  }
  const HANDLE source = ::RegisterEventSourceA(nullptr, "DevAdo32");
  if (source == nullptr) return;
  const char* strings[] = {text.c_str()};
  ::ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(source);
}

}  // namespace devado::platform
