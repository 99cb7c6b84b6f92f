/*
 * Reads and writes fixed-width message fields, converting text to OEM on the way in and back to
 * ANSI on the way out. The padding writers hand text that fills the width to CopyCut, the integer
 * routines go through the text ones, and the checks raise the classes of nv_error.h, CheckNumeric
 * by way of CheckCharSet.
 */
#include "support/fields.h"

#include <cstring>

#include "platform/conversion.h"
#include "support/codepage.h"
#include "support/nv_error.h"

namespace devado {
namespace {

// The first width characters of a text that fills the field go in as they
// are, without conversion.
void* CopyCut(void* dest, std::string_view text, uint16_t width) {
  if (width > 0) std::memcpy(dest, text.data(), width);
  return dest;
}

}  // namespace

CharSet MakeCharSet(std::string_view members) {
  CharSet set;
  for (char c : members) set.set(static_cast<uint8_t>(c));
  return set;
}

void* FillField(void* dest, char c, uint16_t count) {
  std::memset(dest, static_cast<uint8_t>(c), count);
  return dest;
}

void* StrToOemField(void* dest, std::string_view text) {
  AnsiToOemBuff(text.data(), dest, text.size());
  return dest;
}

std::string OemFieldToStr(const void* source, uint8_t n) {
  std::string text(n, '\0');
  OemToAnsiBuff(source, text.data(), n);
  return text;
}

std::string OemFieldToStrTrim(const void* source, uint8_t n) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  // skip stops one byte short of n, so the last byte always stays: "0000" with n 4 ends with skip
  // 3 and gives "0"; n 0 gives an empty string.
  uint8_t skip = 0;
  while (skip + 1 < n && bytes[skip] == '0') ++skip;
  return OemFieldToStr(bytes + skip, static_cast<uint8_t>(n - skip));
}

void* ZeroPadField(void* dest, std::string_view text, uint8_t width) {
  if (text.size() >= width) return CopyCut(dest, text, width);
  // Zeros fill only the padding and the converted text goes after it: "17" in width 4 gives pad 2
  // and "17" written at offset 2.
  const size_t pad = width - text.size();
  std::memset(dest, '0', pad);  // NOLINT(bugprone-suspicious-memset-usage): digit zeros
  AnsiToOemBuff(text.data(), static_cast<uint8_t*>(dest) + pad, text.size());
  return dest;
}

void* SpacePadField(void* dest, std::string_view text, uint16_t width) {
  if (text.size() >= width) return CopyCut(dest, text, width);
  std::memset(dest, ' ', width);
  AnsiToOemBuff(text.data(), dest, text.size());
  return dest;
}

int32_t FieldToInt(const void* source, uint8_t n) {
  return platform::StrToInt(OemFieldToStr(source, n));
}

int32_t FieldToIntDef(const void* source, uint8_t n, int32_t default_value) {
  return platform::StrToIntDef(OemFieldToStr(source, n), default_value);
}

void* IntToField(void* dest, int32_t value, uint8_t width) {
  return ZeroPadField(dest, std::to_string(value), width);
}

bool FieldsEqual(const void* a, const void* b, uint16_t n) {
  if (a == nullptr || b == nullptr) return false;
  return std::memcmp(a, b, n) == 0;
}

int32_t CompareFields(const void* a, const void* b, uint16_t n) {
  if (a == nullptr || b == nullptr) return -1;
  if (n == 0) return 0;
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  // The loop stops at the last byte at the latest, so i stays below n: "AB" against "AC" with n 2
  // ends at i 1 and gives 'B' minus 'C', that is -1.
  uint16_t i = 0;
  while (i + 1 < n && x[i] == y[i]) ++i;
  return static_cast<int32_t>(x[i]) - static_cast<int32_t>(y[i]);
}

bool IsPrintable(uint8_t c) { return c >= 32; }

bool IsNumeric(const void* source, uint16_t n) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  for (uint16_t i = 0; i < n; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
  }
  return true;
}

void CheckPrintable(uint8_t c) {
  if (!IsPrintable(c)) RaiseNvError<ENvNotAlpha>(0);
}

void CheckCharSet(const void* source, uint16_t n, const CharSet& set) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  for (uint16_t i = n; i > 0; --i) {
    if (!set.test(bytes[i - 1])) RaiseNvError<fields::ENvFormatError>(0);
  }
}

void CheckNumeric(const void* source, uint16_t n) {
  static const CharSet digits = MakeCharSet("0123456789");
  // fields::ENvFormatError is not a base of ENvNotNumerical, so the field check's error is caught
  // here and raised again as ENvNotNumerical.
  try {
    CheckCharSet(source, n, digits);
  } catch (const fields::ENvFormatError&) {
    RaiseNvError<ENvNotNumerical>(0);
  }
}

}  // namespace devado
