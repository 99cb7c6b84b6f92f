#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/loader.h"

namespace devado::platform {
namespace {

// What the program's own TLS callback saw: the loader runs it holding its
// lock, at the process's attach and at each thread's. -1 until it ran.
volatile LONG held_at_process_attach = -1;
volatile LONG held_at_thread_attach = -1;
volatile LONG watch_thread_attach = 0;

void NTAPI RecordLoaderLock(PVOID, DWORD reason, PVOID) {
  const LONG held = HoldsLoaderLock() ? 1 : 0;
  if (reason == DLL_PROCESS_ATTACH) held_at_process_attach = held;
  if (reason == DLL_THREAD_ATTACH && InterlockedExchange(&watch_thread_attach, 0) == 1) {
    held_at_thread_attach = held;
  }
}

}  // namespace
}  // namespace devado::platform

extern "C" __attribute__((section(".CRT$XLC"), used))
const PIMAGE_TLS_CALLBACK devado_record_loader_lock = devado::platform::RecordLoaderLock;

namespace devado::platform {
namespace {

TEST(Loader, LockHeldInsideTlsCallbacksOnly) {
  EXPECT_EQ(held_at_process_attach, 1);
  EXPECT_FALSE(HoldsLoaderLock());
  InterlockedExchange(&watch_thread_attach, 1);
  bool held_in_thread = true;
  std::thread([&] { held_in_thread = HoldsLoaderLock(); }).join();
  EXPECT_EQ(held_at_thread_attach, 1);
  EXPECT_FALSE(held_in_thread);
}

TEST(Loader, NoShutdownWhileTheProcessRuns) {
  ResolveLoaderChecks();
  EXPECT_FALSE(ProcessShutdownInProgress());
}

}  // namespace
}  // namespace devado::platform
