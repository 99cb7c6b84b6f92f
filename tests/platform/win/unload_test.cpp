#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/binary_semaphore.h"
#include "platform/module.h"

namespace devado::platform {
namespace {

const std::string kFixture = DEVADO_PLATFORM_FIXTURE;

template <typename F>
F Symbol(Module m, const char* name) {
  return reinterpret_cast<F>(ModuleSymbol(m, name));
}

// Whether the system still has the library loaded, asked without loading it.
bool Loaded(const std::string& path) {
  const Module kernel32 = LoadModule("kernel32.dll");
  using GetModuleHandleFn = void*(__stdcall*)(const char*);
  const auto get = Symbol<GetModuleHandleFn>(kernel32, "GetModuleHandleA");
  const bool loaded = get != nullptr && get(path.c_str()) != nullptr;
  UnloadModule(kernel32);
  return loaded;
}

// The library is loaded and unloaded again and again while a host thread
// that has called into every copy lives on and ends afterwards: after the
// release each copy's code is gone, and nothing of it runs again, not even
// when the host thread ends.
TEST(ModuleUnload, ReleasedCopiesUnloadAndTheHostThreadOutlivesThem) {
  constexpr int kCycles = 20;
  test_support::BinarySemaphore visit;
  test_support::BinarySemaphore visited;
  int (*visit_fn)() = nullptr;
  int visit_result = 0;
  bool stop = false;
  std::thread host([&] {
    for (;;) {
      visit.acquire();
      if (stop) return;
      visit_result = visit_fn();
      visited.release();
    }
  });
  for (int i = 0; i < kCycles && !::testing::Test::HasFatalFailure(); ++i) {
    const Module m = LoadModule(kFixture);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(Loaded(kFixture));
    ASSERT_EQ(Symbol<int (*)()>(m, "fixture_start")(), 1);
    visit_fn = Symbol<int (*)()>(m, "fixture_visit");
    visit.release();
    visited.acquire();
    EXPECT_EQ(visit_result, 1);
    Symbol<void (*)()>(m, "fixture_stop")();
    EXPECT_EQ(Symbol<int (*)()>(m, "fixture_release")(), 1);
    UnloadModule(m);
    ASSERT_FALSE(Loaded(kFixture));
  }
  stop = true;
  visit.release();
  host.join();
}

}  // namespace
}  // namespace devado::platform
