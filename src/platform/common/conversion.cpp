/*
 * Parses 32-bit integers from text in decimal or hexadecimal, allowing leading spaces and a sign.
 * StrToInt throws on bad text and StrToIntDef falls back to a default, both through TryStrToInt.
 */
#include "platform/conversion.h"

#include <string>

namespace devado::platform {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  bool hex = false;
  // A lone '$', 'x' or 'X', or a leading '0x' or '0X', selects hexadecimal, so '-$10' reads as
  // -16.
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Empty text, a lone sign or a prefix with no digits after it fails.
  if (i == text.size()) return false;

  // Decimal values may reach 2^31 only when negative; hexadecimal ones fill
  // all 32 bits and are read as two's complement.
  const uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  const int base = hex ? 16 : 10;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    // Trailing characters, spaces included, are not skipped, so '12 ' fails.
    if (digit < 0) return false;
    // The limit check after each step keeps magnitude at most 0xFFFFFFFF, so the next multiply by
    // 16 cannot overflow 64 bits.
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (magnitude > limit) return false;
  }
  const uint32_t bits = static_cast<uint32_t>(magnitude);
  // The negation is done unsigned: 'FFFFFFFF' gives -1, and '-2147483648' gives INT32_MIN without
  // signed overflow.
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return value;
}

int32_t StrToIntDef(std::string_view text, int32_t default_value) {
  int32_t value = 0;
  return TryStrToInt(text, value) ? value : default_value;
}

}  // namespace devado::platform
