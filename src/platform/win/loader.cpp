#include "platform/loader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/win/system.h"

namespace devado::platform {
namespace {

// The loader lock is a critical section that the process environment block
// points to; its owner field holds the owning thread's id. The block is
// found through the thread's own block (the segment register), and both
// offsets are fixed for each word size since the first NT.
#if defined(_WIN64)
constexpr size_t kLoaderLockOffset = 0x110;
const unsigned char* ProcessBlock() {
  const unsigned char* peb;
  asm("movq %%gs:0x60, %0" : "=r"(peb));
  return peb;
}
#else
constexpr size_t kLoaderLockOffset = 0xA0;
const unsigned char* ProcessBlock() {
  const unsigned char* peb;
  asm("movl %%fs:0x30, %0" : "=r"(peb));
  return peb;
}
#endif

using ShutdownInProgressFn = BOOLEAN(NTAPI*)();

// Looked up at run time: not every system's import library names it.
std::atomic<ShutdownInProgressFn> shutdown_in_progress{nullptr};

}  // namespace

bool HoldsLoaderLock() {
  const unsigned char* peb = ProcessBlock();
  if (peb == nullptr) return false;
  const auto* lock = *reinterpret_cast<const RTL_CRITICAL_SECTION* const*>(peb + kLoaderLockOffset);
  if (lock == nullptr) return false;
  const auto owner =
      reinterpret_cast<uintptr_t>(*static_cast<const volatile HANDLE*>(&lock->OwningThread));
  return owner == ::GetCurrentThreadId();
}

bool ProcessShutdownInProgress() {
  const ShutdownInProgressFn fn = shutdown_in_progress.load(std::memory_order_acquire);
  return fn != nullptr && fn() != FALSE;
}

void ResolveLoaderChecks() {
  if (shutdown_in_progress.load(std::memory_order_acquire) != nullptr) return;
  // The C++ runtime's timed waits look up a system clock on their first
  // use, which takes the loader lock: one short wait now, so that a host
  // thread waiting for the library's thread later never needs that lock.
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(mutex);
  never.wait_for(lock, std::chrono::milliseconds(1));
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return;
  shutdown_in_progress.store(reinterpret_cast<ShutdownInProgressFn>(reinterpret_cast<void (*)()>(
                                 ::GetProcAddress(ntdll, "RtlDllShutdownInProgress"))),
                             std::memory_order_release);
}

void SetLastSystemError(uint32_t code) { ::SetLastError(code); }

}  // namespace devado::platform
