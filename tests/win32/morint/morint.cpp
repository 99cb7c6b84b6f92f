// A stand-in for the sibling library that requests can be handed to, with
// the stdcall entry points a Windows one has. Built three times, as the
// module-definition files name: with every entry point, without
// "AbortSession", and without "ModifyTrans".
#include <cstdint>
#include <cstring>

#define MORINT extern "C" __stdcall

MORINT int32_t SendTrans(const void*, const void*, const void*, uint16_t, uintptr_t, uint16_t) {
  return 4242;
}

MORINT int32_t ReceiveTrans(int32_t handle, void* buffer, uint16_t* len) {
  if (handle != 4242) return 8;
  std::memcpy(buffer, "FWD", 3);
  *len = 3;
  return 1;
}

MORINT int32_t AbortSession(int32_t handle) { return handle == 4242 ? 0 : 8; }

MORINT int32_t InitExtended(intptr_t a, uint16_t b) { return static_cast<int32_t>(a) + b; }

MORINT int32_t ModifyTrans(intptr_t a, intptr_t b, intptr_t c) {
  return static_cast<int32_t>(a * 100 + b * 10 + c);
}

MORINT uint16_t GetVersionText(char* buffer, uint16_t count) {
  const char text[] = "Morint 1.0";
  std::strncpy(buffer, text, count);
  return 10;
}
