/*
 * Stores configuration values enciphered between two "I" markers and reads them back.
 * EncipherIniValue and DecipherIniValue undo each other. TCryptIniFile wraps ReadString and
 * WriteString with them, and its integer methods go through the string ones as decimal text.
 */
#include "protect/crypt_ini_file.h"

#include "platform/conversion.h"
#include "protect/cipher.h"

namespace devado {
namespace {

constexpr uint16_t kLow = 32;
constexpr uint16_t kHigh = 254;
constexpr size_t kMinPadded = 5;

}  // namespace

std::string EncipherIniValue(std::string_view value, int32_t passes) {
  if (passes == 0) return std::string(value);
  std::string text(value);
  // A short value is padded with spaces, which DecipherIniValue trims off again. For example, "ab"
  // is enciphered as "ab   ", and a value's own trailing spaces are lost the same way.
  if (text.size() < kMinPadded) text.resize(kMinPadded, ' ');
  const size_t n = text.size();
  // This adds one byte of room for the IV byte the cipher adds, so n bytes are enciphered into n +
  // 1.
  text.push_back(' ');
  // On failure the buffer holds the padded value, which is then stored.
  if (!EncryptData(text.data(), text.data(), static_cast<uint16_t>(n), kLow, kHigh,
                   static_cast<uint16_t>(passes))) {
    text.pop_back();
  }
  return "I" + text + "I";
}

std::optional<std::string> DecipherIniValue(std::string_view stored, int32_t passes) {
  if (passes == 0) return std::string(stored);
  // The two outer characters are the markers; the ciphertext within them
  // needs at least 4 characters.
  if (stored.size() < 6 || stored.size() - 2 > UINT16_MAX) return std::nullopt;
  std::string text(stored.substr(1, stored.size() - 2));
  if (!DecryptData(text.data(), text.data(), static_cast<uint16_t>(text.size()), kLow, kHigh,
                   static_cast<uint16_t>(passes))) {
    return std::nullopt;
  }
  // This drops the byte the IV took, then the padding. An all-space value becomes empty, because
  // npos + 1 wraps to 0.
  text.pop_back();
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string TCryptIniFile::ReadCryptString(std::string_view section, std::string_view ident,
                                           std::string_view default_value) const {
  // The empty default makes a missing key and an empty one alike.
  std::string stored = ReadString(section, ident, "");
  if (CryptPasses == 0) return stored;
  if (stored.empty()) return std::string(default_value);
  return DecipherIniValue(stored, CryptPasses).value_or(std::string(default_value));
}

void TCryptIniFile::WriteCryptString(std::string_view section, std::string_view ident,
                                     std::string_view value) {
  if (value.size() > kMaxCryptIniValue) {
    throw platform::EIniFileException(
        "Cannot write [" + std::string(section) + "] " + std::string(ident) + " to " + FileName() +
        ": the value has " + std::to_string(value.size()) + " characters, at most " +
        std::to_string(kMaxCryptIniValue) + " fit");
  }
  WriteString(section, ident, EncipherIniValue(value, CryptPasses));
}

int32_t TCryptIniFile::ReadCryptInteger(std::string_view section, std::string_view ident,
                                        int32_t default_value) const {
  // The default goes in as text, so a missing or undecipherable key parses back to it. StrToIntDef
  // also yields it for text that is not a number.
  const std::string text = ReadCryptString(section, ident, std::to_string(default_value));
  return platform::StrToIntDef(text, default_value);
}

void TCryptIniFile::WriteCryptInteger(std::string_view section, std::string_view ident,
                                      int32_t value) {
  WriteCryptString(section, ident, std::to_string(value));
}

}  // namespace devado
