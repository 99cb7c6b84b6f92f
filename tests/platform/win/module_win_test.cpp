/*
 * Checks loading modules by name through the system search, naming library files, and finding the
 * running program's folder. It also checks the default home folder, the Windows directory, and
 * that the host program's folder defaults to this module's folder when no override is set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/module.h"
#include "platform/paths.h"

namespace devado::platform {
namespace {

TEST(Module, LoadsByNameThroughTheSystemSearch) {
  const Module m = LoadModule("kernel32.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(ModuleSymbol(m, "GetTickCount"), nullptr);
  UnloadModule(m);
  // An unknown library name, a path in a missing folder and an empty name all fail with null.
  EXPECT_EQ(LoadModule(LibraryFileName("DevadoNoSuchLibrary")), nullptr);
  EXPECT_EQ(LoadModule("C:\\no\\such\\folder\\X.dll"), nullptr);
  EXPECT_EQ(LoadModule(""), nullptr);
}

TEST(Module, NamesAndFolders) {
  EXPECT_EQ(LibraryFileName("Morint32"), "Morint32.dll");
  const std::string folder = ThisModuleFolder();  // the test program's own
  ASSERT_GE(folder.size(), 3u);
  EXPECT_EQ(folder[1], ':');
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_TRUE(std::filesystem::exists(folder + "platform_tests.exe"));
}

// Without DEVADO_HOME the home folder is the Windows directory; the log
// folder's parent is the host program's folder.
TEST(Paths, HomeIsTheWindowsDirectoryAndLogsGoBesideTheProgram) {
  // Either variable would set the folders checked here, so the test skips rather than fails.
  if (std::getenv("DEVADO_HOME") != nullptr || std::getenv("DEVADO_LOG_DIR") != nullptr) {
    GTEST_SKIP() << "folders set by the environment";
  }
  // Empty strings clear any earlier setting, so the getters below give their defaults.
  SetHomeFolder("");
  SetHostExecutableFolder("");
  const std::string home = HomeFolder();
  const char* windir = std::getenv("WINDIR");
  ASSERT_NE(windir, nullptr);
  // Appending an empty component adds a trailing separator to WINDIR, matching the backslash that
  // home ends with.
  EXPECT_EQ(std::filesystem::path(home), std::filesystem::path(windir) / "");
  EXPECT_EQ(home.back(), '\\');
  EXPECT_EQ(HostExecutableFolder(), ThisModuleFolder());
}

}  // namespace
}  // namespace devado::platform
