// Setting a variable of the process's environment, for tests that change
// what the library reads from it.
#pragma once

#include <cstdlib>

namespace devado::test_support {

inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

}  // namespace devado::test_support
