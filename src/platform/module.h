// Dynamic libraries, message boxes and the other process services the
// library's start-up needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace devado::platform {

using Module = void*;  // null = none

// Loads a shared library by path, or by file name through the system's
// standard search when the name holds no folder.
Module LoadModule(const std::string& name);
void* ModuleSymbol(Module module, const char* name);
void UnloadModule(Module module);

// The folder (with a trailing separator) of the shared library that holds
// this code; empty when it cannot be found.
std::string ThisModuleFolder();

// The file name a library with the given base name has on this system
// ("Morint32" -> "libMorint32.so" on Linux, "Morint32.dll" on Windows).
std::string LibraryFileName(const std::string& base);

// Shows a modal message box (MessageBoxA on Windows). On systems without one
// the text goes to standard error as one line; a hook set by tests receives
// it instead.
void ShowMessageBox(const std::string& text, const std::string& caption);
void SetMessageBoxHook(
    std::function<void(const std::string& text, const std::string& caption)> hook);

// Tells the operator of the host process what the host cannot show, such as
// a start-up that failed or a log that cannot be written.
enum class OperatorReport : uint8_t {
  // At once, safe on any thread and under the loader lock: standard error
  // as one line (Linux), the debugger output (Windows).
  kNow,
  // The Application event log, as an error of the source "DevAdo32"
  // (Windows; not under the loader lock: writing it may wait for a
  // service). Other systems have none: nothing is done.
  kEventLog,
};
void ReportToOperator(const std::string& text, OperatorReport where);

}  // namespace devado::platform
