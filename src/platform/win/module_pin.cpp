/*
 * Pins the module holding this code, found by this function's address, so no later unload frees it
 * before the process ends; true on success.
 */
#include "platform/module_pin.h"

#include "platform/win/system.h"

namespace devado::platform {

bool PinThisModule() {
  HMODULE module = nullptr;
  return ::GetModuleHandleExA(
             GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
             reinterpret_cast<LPCSTR>(&PinThisModule), &module) != FALSE;
}

}  // namespace devado::platform
