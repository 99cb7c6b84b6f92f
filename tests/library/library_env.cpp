// One library per test program: started once with its folders in a fresh
// temporary folder and a countdown second of 20 ms.
#include <gtest/gtest.h>

#include <cstdlib>

#include "library/startup.h"
#include "platform/paths.h"
#include "testing/temp_folder.h"

namespace devado::test_support {
namespace {

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("DEVADO_TICK_MS", "20", 1);
    platform::SetHomeFolder(home_.Folder());
    platform::SetHostExecutableFolder(logs_.Folder());
    ASSERT_TRUE(LibraryStartup());
  }
  void TearDown() override { LibraryShutdown(); }

 private:
  TempFolder home_;
  TempFolder logs_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace
}  // namespace devado::test_support
