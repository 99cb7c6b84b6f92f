// The INI file of the library's configuration, whose values are stored
// enciphered so that they cannot be read or changed by hand. A stored value
// is "I", the value padded with spaces to at least 5 characters and
// enciphered in the printable range 32-254, and "I" again: an ordinary INI
// text file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_file.h"

namespace devado {

// The longest value: its stored text (with the IV byte and the two markers)
// then fits in 255 characters.
inline constexpr size_t kMaxCryptIniValue = 252;

// The stored text of a value; with 0 passes the value itself. A value with
// a character outside 32-254 cannot be enciphered and is stored in plain
// between the markers.
std::string EncipherIniValue(std::string_view value, int32_t passes);

// The value of a stored text, without the spaces at its end; with 0 passes
// the text itself. None when it is empty or cannot be deciphered.
std::optional<std::string> DecipherIniValue(std::string_view stored, int32_t passes);

class TCryptIniFile : public platform::TIniFile {
 public:
  explicit TCryptIniFile(std::string file_name) : TIniFile(std::move(file_name)) {}

  // Cipher passes for every value; 0 reads and writes values in plain.
  int32_t CryptPasses = 2;  // NOLINT(readability-identifier-naming): the protocol's name

  // The value, or default_value when the key is missing, empty or cannot be
  // deciphered. With 0 passes the stored text, empty for a missing key.
  virtual std::string ReadCryptString(std::string_view section, std::string_view ident,
                                      std::string_view default_value) const;

  // Raises platform::EIniFileException when the value cannot be written or
  // is longer than kMaxCryptIniValue; the file then stays as it was.
  virtual void WriteCryptString(std::string_view section, std::string_view ident,
                                std::string_view value);

  // The value read as an integer, or default_value when it is none.
  int32_t ReadCryptInteger(std::string_view section, std::string_view ident,
                           int32_t default_value) const;

  void WriteCryptInteger(std::string_view section, std::string_view ident, int32_t value);
};

}  // namespace devado
