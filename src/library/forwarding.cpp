/*
 * Loads the forwarding library, first from this module's folder and then by its file name alone,
 * and resolves its entries. While the library is loaded, ForwardingMode is true and the
 * transaction entry points pass their calls to it. The module handle and the entry table are
 * shared state of this file, and every load and unload resets them together.
 */
#include "library/forwarding.h"

#include "platform/module.h"

namespace devado {
namespace {

constexpr char kForwardingModule[] = "Morint32";

platform::Module forward_library = nullptr;
ForwardingEntries entries;

template <class Fn>
void Resolve(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(platform::ModuleSymbol(forward_library, name));
}

}  // namespace

void LoadForwardingLibrary() {
  forward_library = nullptr;
  entries = {};
  const std::string file = platform::LibraryFileName(kForwardingModule);
  const std::string beside = platform::ThisModuleFolder();
  if (!beside.empty()) forward_library = platform::LoadModule(beside + file);
  if (forward_library == nullptr) forward_library = platform::LoadModule(file);
  if (forward_library == nullptr) return;

  Resolve(entries.AbortSession, "AbortSession");
  Resolve(entries.SendTrans, "SendTrans");
  Resolve(entries.ReceiveTrans, "ReceiveTrans");
  Resolve(entries.InitExtended, "InitExtended");
  Resolve(entries.ModifyTrans, "ModifyTrans");
  Resolve(entries.GetVersionText, "GetVersionText");
  // AbortSession, SendTrans and ReceiveTrans are required. The other three may stay null, which
  // their callers test before use.
  if (entries.AbortSession == nullptr || entries.SendTrans == nullptr ||
      entries.ReceiveTrans == nullptr) {
    platform::ShowMessageBox("Some bad pointers", "");
    platform::UnloadModule(forward_library);
    forward_library = nullptr;
    entries = {};
  }
}

void UnloadForwardingLibrary() {
  if (forward_library != nullptr) platform::UnloadModule(forward_library);
  forward_library = nullptr;
  entries = {};
}

bool ForwardingMode() { return forward_library != nullptr; }

const ForwardingEntries& Forwarding() { return entries; }

}  // namespace devado
