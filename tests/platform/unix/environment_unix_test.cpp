/*
 * Checks that GetEnv tells an unset variable (nullopt) from one set to the empty string, and that
 * it returns a 5000-byte value whole.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/environment.h"

namespace devado::platform {
namespace {

TEST(Environment, SetEmptyAndUnsetAreToldApart) {
  constexpr char kName[] = "DEVADO_TEST_ENVIRONMENT";
  ::unsetenv(kName);
  EXPECT_EQ(GetEnv(kName), std::nullopt);
  ::setenv(kName, "", 1);
  EXPECT_EQ(GetEnv(kName), std::string());
  const std::string long_value(5000, 'x');
  ::setenv(kName, long_value.c_str(), 1);
  EXPECT_EQ(GetEnv(kName), long_value);
  ::unsetenv(kName);
}

}  // namespace
}  // namespace devado::platform
