// One library per test program: started once with its folders in a fresh
// temporary folder and a countdown second of 50 ms. A client writes "ENQ" a
// few countdown seconds after its last frame when the server has not
// answered; the strict simulator must have read that frame by then, which a
// loaded machine (sanitizers, parallel builds) cannot promise within 60 ms.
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
    ::setenv("DEVADO_TICK_MS", "50", 1);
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
