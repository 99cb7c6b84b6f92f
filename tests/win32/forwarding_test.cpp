// Forwarding to a Morint32.dll found by the standard search for libraries.
// Each variant runs in a process of its own (see the driver): once loaded,
// the forwarding library stays loaded for the life of the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host.h"

namespace devado::win32 {
namespace {

// The folder of the Morint32.dll variant the driver chose, added to the
// search for libraries while the library is loaded.
class Forwarding : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* folder = std::getenv("DEVADO_MORINT_DIR");
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(SetDllDirectoryA(folder));
  }
  void TearDown() override { SetDllDirectoryA(nullptr); }
};

TEST_F(Forwarding, FullLibraryTakesEveryCall) {
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  const Blocks blocks(1);
  const std::string message = Message("a10", "forwarded");
  EXPECT_EQ(dll->SendTrans(blocks.connection, blocks.logon, message.data(),
                           static_cast<uint16_t>(message.size()), 0, kNotify),
            4242);
  char buffer[16];
  uint16_t len = sizeof buffer;
  ASSERT_EQ(dll->ReceiveTrans(4242, buffer, &len), DV_ANSWER_READY);
  EXPECT_EQ(std::string(buffer, len), "FWD");
  EXPECT_EQ(dll->AbortSession(4242), 0);
  EXPECT_EQ(dll->InitExtended(40, 2), 42);
  EXPECT_EQ(dll->ModifyTrans(1, 2, 3), 123);
  char text[200] = {};
  dll->GetVersionText(text, 100);
  EXPECT_NE(std::string(text).find("Morint 1.0"), std::string::npos) << text;
  EXPECT_NE(GetModuleHandleA("Morint32.dll"), nullptr);
}

// The driver checks that "Some bad pointers" was shown, and only once.
TEST_F(Forwarding, LibraryWithoutAbortSessionIsRefused) {
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  EXPECT_EQ(dll->InitExtended(40, 2), -1);
  EXPECT_EQ(dll->ModifyTrans(1, 2, 3), -1);
  EXPECT_EQ(GetModuleHandleA("Morint32.dll"), nullptr);
}

TEST_F(Forwarding, LibraryWithoutModifyTransForwardsTheRest) {
  Dll dll;
  ASSERT_TRUE(dll.Complete());
  EXPECT_EQ(dll->InitExtended(40, 2), 42);
  EXPECT_EQ(dll->ModifyTrans(1, 2, 3), -1);
  EXPECT_EQ(dll->AbortSession(4242), 0);
}

}  // namespace
}  // namespace devado::win32
