#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <semaphore>
#include <string>
#include <thread>

#include "platform/module.h"
#include "platform/resources.h"

namespace devado::platform {
namespace {

const std::string kFixture = DEVADO_PLATFORM_FIXTURE;

template <typename F>
F Symbol(Module m, const char* name) {
  return reinterpret_cast<F>(ModuleSymbol(m, name));
}

bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(path) != std::string::npos) return true;
  }
  return false;
}

TEST(Module, LoadsByNameThroughTheSystemSearch) {
  const Module m = LoadModule("libm.so.6");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(ModuleSymbol(m, "cos"), nullptr);
  UnloadModule(m);
  EXPECT_EQ(LoadModule(LibraryFileName("DevadoNoSuchLibrary")), nullptr);
  EXPECT_EQ(LoadModule("/no/such/folder/libX.so"), nullptr);
  EXPECT_EQ(LoadModule(""), nullptr);
}

TEST(Module, NamesAndFolders) {
  EXPECT_EQ(LibraryFileName("Morint32"), "libMorint32.so");
  const std::string folder = ThisModuleFolder();  // the test program's own
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(folder + "platform_tests"));
}

TEST(MessageBox, WithoutAHookGoesAsOneLineToStandardError) {
  SetMessageBoxHook(nullptr);
  ::testing::internal::CaptureStderr();
  ShowMessageBox("two\nlines", "Caption");
  ShowMessageBox("Some bad pointers", "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Caption: two lines\nSome bad pointers\n");
}

// The library is loaded and unloaded again and again while a host thread
// that has called into every copy lives on: each unload must free the
// copy's threads' queues, windows, timers and sockets and leave the code
// unmapped.
TEST(ModuleUnload, RepeatedLoadsAndUnloadsLeaveNothingBehind) {
  constexpr int kCycles = 200;
  std::binary_semaphore visit(0);
  std::binary_semaphore visited(0);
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
  const auto cycle = [&] {
    const Module m = LoadModule(kFixture);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Symbol<int (*)()>(m, "fixture_start")(), 1);
    visit_fn = Symbol<int (*)()>(m, "fixture_visit");
    visit.release();
    visited.acquire();
    EXPECT_EQ(visit_result, 1);
    Symbol<void (*)()>(m, "fixture_stop")();
    UnloadModule(m);
    ASSERT_FALSE(Mapped(kFixture));
  };
  // The first loads make what the process keeps for good (the loader's and
  // the threads' bookkeeping of the library's thread-local storage, the
  // allocator's caches): the heap is compared between the two halves.
  cycle();
  const int files = OpenFileCount();
  for (int i = 1; i < kCycles / 2 && !::testing::Test::HasFatalFailure(); ++i) cycle();
  const uint64_t heap = HeapBytesInUse();
  for (int i = kCycles / 2; i < kCycles && !::testing::Test::HasFatalFailure(); ++i) cycle();
  EXPECT_EQ(OpenFileCount(), files);
  const auto grown = static_cast<int64_t>(HeapBytesInUse() - heap);
  EXPECT_LT(grown, 1024) << grown << " bytes more after " << kCycles / 2 << " more loads";
  stop = true;
  visit.release();
  host.join();
}

}  // namespace
}  // namespace devado::platform
