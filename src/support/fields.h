// Fixed-width character fields in byte buffers: every message the library
// handles is made of them. Fields are never zero-terminated and their width
// always comes from the caller, who guarantees that the buffer holds it.
// Text going into a field is converted from ANSI to OEM, text coming out is
// converted back.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace devado {

// Bit c is set when byte value c belongs to the set.
using CharSet = std::bitset<256>;

// The set of the given characters.
CharSet MakeCharSet(std::string_view members);

// Writes count copies of c.
void* FillField(void* dest, char c, uint16_t count);

// Writes the text converted to OEM, exactly its length in bytes.
void* StrToOemField(void* dest, std::string_view text);

// The n bytes of the field converted from OEM.
std::string OemFieldToStr(const void* source, uint8_t n);

// As OemFieldToStr, without leading zeros but keeping at least one
// character: "0017" gives "17", "0000" gives "0".
std::string OemFieldToStrTrim(const void* source, uint8_t n);

// Right-aligned and zero-padded: "17" in width 4 gives "0017". A text that
// fills the width gives its first width characters, unconverted.
void* ZeroPadField(void* dest, std::string_view text, uint8_t width);

// Left-aligned and space-padded: "AB" in width 5 gives "AB   ". A text that
// fills the width gives its first width characters, unconverted.
void* SpacePadField(void* dest, std::string_view text, uint16_t width);

// The field read as an integer (leading spaces, a sign, decimal digits or a
// hexadecimal prefix and digits). Raises platform::EConvertError with
// "'<text>' is not a valid integer value" for anything else.
int32_t FieldToInt(const void* source, uint8_t n);

// As FieldToInt, but gives default_value instead of raising.
int32_t FieldToIntDef(const void* source, uint8_t n, int32_t default_value);

// The decimal text of value ('-' first when negative) through ZeroPadField:
// 7 in width 4 gives "0007", 12345 gives "1234", -5 gives "00-5".
void* IntToField(void* dest, int32_t value, uint8_t width);

// True when both fields are given and their first n bytes are equal.
bool FieldsEqual(const void* a, const void* b, uint16_t n);

// The difference of the first differing bytes (as unsigned values) within
// the first n bytes, 0 when they are equal, -1 when either field is absent.
int32_t CompareFields(const void* a, const void* b, uint16_t n);

// The tests of CheckPrintable and CheckNumeric, as plain results.
bool IsPrintable(uint8_t c);
bool IsNumeric(const void* source, uint16_t n);

// Raises ENvNotAlpha for a control character (below 32).
void CheckPrintable(uint8_t c);

// Raises fields::ENvFormatError when one of the n bytes is not in the set.
void CheckCharSet(const void* source, uint16_t n, const CharSet& set);

// Raises ENvNotNumerical unless all n bytes are the digits 0 to 9.
void CheckNumeric(const void* source, uint16_t n);

}  // namespace devado
