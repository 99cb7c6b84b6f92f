// Calls a function with 32-bit arguments pushed right to left, as stdcall
// and cdecl callers do, and tells how far the stack pointer moved across the
// call: 0 when the callee removed its arguments (stdcall), minus their size
// when it left them to the caller (cdecl).
#pragma once

#include <cstdint>

extern "C" int32_t MeasureStackDelta(const void* fn, const uint32_t* args, int32_t count);
