/*
 * Reads and writes single keys of a profile file through the profile functions, and turns a failed
 * write into an exception.
 */
#include "platform/ini_file.h"

#include "platform/profile.h"

namespace devado::platform {

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view default_value) const {
  // Longer values are cut to 2047 characters, because ReadProfileValue keeps one byte for the
  // terminating NUL.
  char buffer[2048];
  const uint32_t n =
      ReadProfileValue(section, ident, default_value, buffer, sizeof buffer, file_name_);
  return std::string(buffer, n);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
  if (!WriteProfileValue(section, ident, value, file_name_)) {
    throw EIniFileException("Cannot write [" + std::string(section) + "] " + std::string(ident) +
                            " to " + ProfilePath(file_name_));
  }
}

}  // namespace devado::platform
