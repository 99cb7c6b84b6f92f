#include "platform/backend_traits.h"

#include "platform/module.h"

namespace devado::platform::test_support {
namespace {

// Wine's ntdll has an export of its own that Windows' lacks.
bool UnderWine() {
  const Module ntdll = LoadModule("ntdll.dll");
  const bool wine = ModuleSymbol(ntdll, "wine_get_version") != nullptr;
  UnloadModule(ntdll);
  return wine;
}

}  // namespace

bool CloseAfterResetCarriesItsCode() { return !UnderWine(); }

}  // namespace devado::platform::test_support
