/*
 * Converts n bytes between the system's ANSI and OEM code pages, handing the system calls at most
 * kChunk bytes at a time so that each count fits their 32-bit length.
 */
#include "platform/code_page.h"

#include <algorithm>

#include "platform/win/system.h"

namespace devado::platform {
namespace {

constexpr size_t kChunk = 0x10000000;  // the calls count in 32 bits

}  // namespace

bool SystemAnsiToOem(const void* source, void* dest, size_t n) {
  const auto* from = static_cast<const char*>(source);
  auto* to = static_cast<char*>(dest);
  // Example: n = 0x10000001 makes two calls, of 0x10000000 bytes and then 1; n = 0 makes none.
  for (size_t done = 0; done < n; done += kChunk) {
    const auto count = static_cast<DWORD>(std::min(kChunk, n - done));
    ::CharToOemBuffA(from + done, to + done, count);
  }
  return true;
}

bool SystemOemToAnsi(const void* source, void* dest, size_t n) {
  const auto* from = static_cast<const char*>(source);
  auto* to = static_cast<char*>(dest);
  for (size_t done = 0; done < n; done += kChunk) {
    const auto count = static_cast<DWORD>(std::min(kChunk, n - done));
    ::OemToCharBuffA(from + done, to + done, count);
  }
  return true;
}

}  // namespace devado::platform
