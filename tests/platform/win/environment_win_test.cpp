#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace devado::platform {
namespace {

// What a host sets in the process's environment before it loads the
// library is seen, though the C runtime's copy, taken at its start, misses
// it.
TEST(Environment, ReadsWhatTheProcessSetLater) {
  constexpr char kName[] = "DEVADO_TEST_ENVIRONMENT";
  EXPECT_EQ(GetEnv(kName), std::nullopt);
  ASSERT_TRUE(SetEnvironmentVariableA(kName, "Z:\\tmp\\logs"));
  EXPECT_EQ(std::getenv(kName), nullptr);
  EXPECT_EQ(GetEnv(kName), "Z:\\tmp\\logs");
  ASSERT_TRUE(SetEnvironmentVariableA(kName, ""));
  EXPECT_EQ(GetEnv(kName), std::string());
  const std::string long_value(5000, 'x');
  ASSERT_TRUE(SetEnvironmentVariableA(kName, long_value.c_str()));
  EXPECT_EQ(GetEnv(kName), long_value);
  ASSERT_TRUE(SetEnvironmentVariableA(kName, nullptr));
  EXPECT_EQ(GetEnv(kName), std::nullopt);
}

}  // namespace
}  // namespace devado::platform
