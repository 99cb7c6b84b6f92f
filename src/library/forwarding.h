// The sibling library that every request can be handed to. Loaded once at
// start-up; when present with its three required entry points, the library
// works in forwarding mode for the life of the process.
#pragma once

#include <cstdint>

#include "devado32.h"

namespace devado {

// The members carry the names of the entry points they are found by.
// NOLINTBEGIN(readability-identifier-naming)
struct ForwardingEntries {
  int32_t(DEVADO_CALL* AbortSession)(int32_t) = nullptr;
  int32_t(DEVADO_CALL* SendTrans)(const void*, const void*, const void*, uint16_t, DvWindow,
                                  uint16_t) = nullptr;
  int32_t(DEVADO_CALL* ReceiveTrans)(int32_t, void*, uint16_t*) = nullptr;
  int32_t(DEVADO_CALL* InitExtended)(intptr_t, uint16_t) = nullptr;
  int32_t(DEVADO_CALL* ModifyTrans)(intptr_t, intptr_t, intptr_t) = nullptr;
  uint16_t(DEVADO_CALL* GetVersionText)(char*, uint16_t) = nullptr;
};
// NOLINTEND(readability-identifier-naming)

// Looks for the library beside this one first, then by the system's search.
void LoadForwardingLibrary();
void UnloadForwardingLibrary();

// True when the forwarding library is loaded; its entries are then set (the
// optional ones may be null).
bool ForwardingMode();
const ForwardingEntries& Forwarding();

}  // namespace devado
