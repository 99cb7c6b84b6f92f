// The library's own exception classes and the routine that raises them with
// a message in the user's language, looked up by class name in the
// error-text files ("err_txt.se", falling back to .no and .en).
//
//   ENvError
//   +-- ENvFatalError
//   |   +-- nv_error::ENvFormatError
//   |       +-- ENvNotNumerical
//   |       +-- ENvNotAlpha
//   +-- fields::ENvFormatError   (raised by the field checks)
//
// The two ENvFormatError classes are unrelated below ENvError: a handler for
// one does not catch the other or the other's descendants.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/exception.h"

namespace devado {

class ENvError : public platform::Exception {
 public:
  static constexpr std::string_view kClassName = "ENvError";
  using Exception::Exception;
};

class ENvFatalError : public ENvError {
 public:
  static constexpr std::string_view kClassName = "ENvFatalError";
  using ENvError::ENvError;
};

namespace nv_error {
class ENvFormatError : public ENvFatalError {
 public:
  static constexpr std::string_view kClassName = "ENvFormatError";
  using ENvFatalError::ENvFatalError;
};
}  // namespace nv_error

class ENvNotNumerical : public nv_error::ENvFormatError {
 public:
  static constexpr std::string_view kClassName = "ENvNotNumerical";
  using ENvFormatError::ENvFormatError;
};

class ENvNotAlpha : public nv_error::ENvFormatError {
 public:
  static constexpr std::string_view kClassName = "ENvNotAlpha";
  using ENvFormatError::ENvFormatError;
};

namespace fields {
class ENvFormatError : public ENvError {
 public:
  static constexpr std::string_view kClassName = "ENvFormatError";
  using ENvError::ENvError;
};
}  // namespace fields

// The text for a class name from the error-text files, followed by a space
// and the code ("%.2d") when the code is not 0.
std::string NvErrorMessage(std::string_view class_name, int32_t code);

// Raises an E with its message from the error-text files.
template <class E>
[[noreturn]] void RaiseNvError(int32_t code) {
  static_assert(std::is_base_of_v<ENvError, E>, "for other classes pass the class name");
  E error;
  error.SetMessage(NvErrorMessage(E::kClassName, code));
  throw error;
}

// For a class outside the tree: raises an ENvError whose message is the
// class name (its first 32 characters), with the code as above.
[[noreturn]] void RaiseNvError(std::string_view class_name, int32_t code);

// The error texts are read at the first raise and kept; this makes the next
// raise read them again (for tests and tools that change the home folder).
void ForgetErrorTexts();

}  // namespace devado
