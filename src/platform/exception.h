// The base of the library's exception classes: an exception whose message
// text can be set after it was made, as the raise routines do.
#pragma once

#include <exception>
#include <string>

namespace devado::platform {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message = {}) : message_(std::move(message)) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }

 private:
  std::string message_;
};

}  // namespace devado::platform
