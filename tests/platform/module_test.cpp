/*
 * Tests loading a shared module by absolute and by relative path, finding its symbols, and sending
 * ShowMessageBox to a hook. The fixture module exports fixture_answer and fixture_folder.
 * fixture_folder writes the folder the module was loaded from, ending in a separator, and returns
 * a positive value on success.
 */
#include "platform/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace devado::platform {
namespace {

const std::string kFixture = DEVADO_PLATFORM_FIXTURE;

// Casts a looked-up symbol to the function type the caller names; a symbol that is not found
// becomes a null F.
template <typename F>
F Symbol(Module m, const char* name) {
  return reinterpret_cast<F>(ModuleSymbol(m, name));
}

TEST(Module, LoadsByPathFindsSymbolsAndKnowsItsOwnFolder) {
  const Module m = LoadModule(kFixture);
  ASSERT_NE(m, nullptr);
  const auto answer = Symbol<int (*)()>(m, "fixture_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(ModuleSymbol(m, "no_such_symbol"), nullptr);
  EXPECT_EQ(ModuleSymbol(nullptr, "fixture_answer"), nullptr);
  char folder[4096];
  const auto folder_of = Symbol<int (*)(char*, int)>(m, "fixture_folder");
  ASSERT_GT(folder_of(folder, sizeof folder), 0);
  // Appending an empty element gives the canonical folder a trailing separator, so it compares
  // equal to what fixture_folder writes.
  EXPECT_EQ(std::filesystem::path(folder), std::filesystem::canonical(kFixture).parent_path() / "");
  UnloadModule(m);
  UnloadModule(nullptr);
}

TEST(Module, KnowsItsFolderWhenLoadedByARelativePath) {
  const std::filesystem::path fixture = std::filesystem::canonical(kFixture);
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory is changed only for the load. It is restored before the first assertion,
  // which could otherwise end the test with the directory still changed.
  std::filesystem::current_path(fixture.parent_path());
  const Module m = LoadModule("./" + fixture.filename().string());
  std::filesystem::current_path(before);
  ASSERT_NE(m, nullptr);
  char folder[4096];
  ASSERT_GT(Symbol<int (*)(char*, int)>(m, "fixture_folder")(folder, sizeof folder), 0);
  const std::string text = folder;
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(text.back() == '/' || text.back() == '\\');
  EXPECT_EQ(std::filesystem::path(text), fixture.parent_path() / "");
  UnloadModule(m);
}

TEST(MessageBox, GoesToTheHookWhenOneIsSet) {
  std::string text, caption;
  SetMessageBoxHook([&](const std::string& t, const std::string& c) {
    text = t;
    caption = c;
  });
  ShowMessageBox("InitQuorvalentClient hasn't been called successfully.", "QuorvalentClient");
  EXPECT_EQ(text, "InitQuorvalentClient hasn't been called successfully.");
  EXPECT_EQ(caption, "QuorvalentClient");
  // Clearing the hook stops later calls from writing into these locals once they are out of scope.
  SetMessageBoxHook(nullptr);
}

}  // namespace
}  // namespace devado::platform
