// An INI file bound by name, read and written one value at a time through
// the profile-file functions. Nothing is cached: every read goes to the
// file and every write changes it at once.
#pragma once

#include <string>
#include <string_view>

#include "platform/exception.h"

namespace devado::platform {

// A value could not be written; the message names the file.
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class TIniFile {
 public:
  // A bare file name means a file in HomeFolder().
  explicit TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}
  virtual ~TIniFile() = default;

  const std::string& FileName() const { return file_name_; }

  // The value (at most 2047 characters), or default_value when the key is
  // missing.
  virtual std::string ReadString(std::string_view section, std::string_view ident,
                                 std::string_view default_value) const;

  // Raises EIniFileException when the value cannot be written.
  virtual void WriteString(std::string_view section, std::string_view ident,
                           std::string_view value);

 private:
  std::string file_name_;
};

}  // namespace devado::platform
