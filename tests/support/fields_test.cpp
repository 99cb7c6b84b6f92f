/*
 * Tests the fixed-width field helpers: writing integers and padded text into fields, converting
 * between ANSI and OEM, trimming, parsing integers, comparing fields, and the character checks
 * that raise error classes. Written fields go into a FieldBuffer whose guard bytes expose any
 * write past the width. The check tests use ErrorTextHome, so each raised message is its class
 * name.
 */
#include "support/fields.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/conversion.h"
#include "support/error_text_home.h"
#include "support/nv_error.h"

namespace devado {
namespace {

// Fields are written into a guarded buffer: the bytes around the field must
// stay untouched.
class FieldBuffer {
 public:
  // Offset 1 leaves bytes_[0] as the guard before the field; the byte right after the width is the
  // guard after it.
  char* Field() { return bytes_ + 1; }
  std::string Written(size_t width) const {
    EXPECT_EQ(bytes_[0], '#');
    EXPECT_EQ(bytes_[1 + width], '#');
    return std::string(bytes_ + 1, width);
  }

 private:
  // 63 '#' plus the string's terminating zero; with the offset of 1, widths up to 62 keep a '#'
  // after them.
  char bytes_[64] = "###############################################################";
};

struct IntCase {
  int32_t value;
  uint8_t width;
  std::string field;
};

TEST(IntToField, ZeroPadsAndKeepsLeadingCharacters) {
  // Digits that do not fit are cut from the right, keeping the leading ones: 12345 in width 4
  // gives 1234. The sign stays beside the digits and zeros pad to its left: -5 gives 00-5. The
  // int32 minimum takes 11 characters, so width 12 adds one zero.
  const IntCase cases[] = {
      {0, 4, "0000"},
      {7, 4, "0007"},
      {9999, 4, "9999"},
      {10000, 4, "1000"},
      {12345, 4, "1234"},
      {-5, 4, "00-5"},
      {-12345, 4, "-123"},
      {17, 2, "17"},
      {2147483647, 10, "2147483647"},
      {-2147483647 - 1, 12, "0-2147483648"},
  };
  for (const IntCase& c : cases) {
    FieldBuffer buffer;
    IntToField(buffer.Field(), c.value, c.width);
    EXPECT_EQ(buffer.Written(c.width), c.field) << c.value << " in width " << int{c.width};
  }
}

TEST(PadFields, ZeroAndSpacePadding) {
  FieldBuffer a, b, c, d, e, f;
  // ZeroPadField pads on the left; SpacePadField pads on the right and cuts text longer than the
  // width.
  ZeroPadField(a.Field(), "17", 4);
  EXPECT_EQ(a.Written(4), "0017");
  ZeroPadField(b.Field(), "", 3);
  EXPECT_EQ(b.Written(3), "000");
  SpacePadField(c.Field(), "AB", 5);
  EXPECT_EQ(c.Written(5), "AB   ");
  SpacePadField(d.Field(), "", 4);
  EXPECT_EQ(d.Written(4), "    ");
  SpacePadField(e.Field(), "ABCDEF", 4);
  EXPECT_EQ(e.Written(4), "ABCD");
  // Padded text is converted to OEM; a text that fills the width is not.
  ZeroPadField(f.Field(), "\xE9", 2);
  // The single byte 0xE9 is converted to 0x82, and one zero fills the other place.
  EXPECT_EQ(f.Written(2), "0\x82");
  FieldBuffer g;
  SpacePadField(g.Field(), "\xE9\xE9", 2);
  // Two bytes fill width 2, so they are copied without conversion.
  EXPECT_EQ(g.Written(2), "\xE9\xE9");
}

TEST(TextFields, ConvertBetweenAnsiAndOem) {
  FieldBuffer a, b;
  // Writes exactly the five converted characters and no terminating zero, since the guard after
  // them is still '#'.
  StrToOemField(a.Field(), "K\xF6p \xC5");
  EXPECT_EQ(a.Written(5), "K\x94p \x8F");
  FillField(b.Field(), '*', 3);
  EXPECT_EQ(b.Written(3), "***");

  // Only the first 3 bytes are read; width 0 gives an empty string.
  EXPECT_EQ(OemFieldToStr("K\x94pXX", 3), "K\xF6p");
  EXPECT_EQ(OemFieldToStr("abc", 0), "");
}

TEST(OemFieldToStrTrim, SkipsLeadingZerosButKeepsOneCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"0017", "17"}, {"0000", "0"}, {"1200", "1200"}, {"02", "2"}, {"0", "0"}, {"00 7", " 7"},
  };
  // Leading zeros are dropped only until one character is left or a non-zero appears: "0000" keeps
  // one zero, and "00 7" keeps the space.
  for (const auto& [field, text] : cases) {
    EXPECT_EQ(OemFieldToStrTrim(field.data(), static_cast<uint8_t>(field.size())), text) << field;
  }
  EXPECT_EQ(OemFieldToStrTrim("", 0), "");
}

struct ParseCase {
  std::string field;
  bool valid;
  int32_t value;
};

TEST(FieldToInt, AcceptsTheRuntimeIntegerSyntaxOnly) {
  // Leading blanks, a sign and the $, x or 0x hexadecimal prefixes are accepted. Trailing blanks,
  // other characters, a lone sign or prefix, and decimals beyond int32 are refused. Hexadecimal
  // wraps into 32 bits: $FFFFFFFF reads as -1, while $100000000 needs more than 32 bits and is
  // refused.
  const ParseCase cases[] = {
      {"0017", true, 17},
      {"   42", true, 42},
      {"-0005", true, -5},
      {"+12", true, 12},
      {"$1F", true, 31},
      {"x1f", true, 31},
      {"X10", true, 16},
      {"0x7FFFFFFF", true, 2147483647},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"12a4", false, 0},
      {"17 ", false, 0},
      {"", false, 0},
      {"    ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"--1", false, 0},
      {"1.5", false, 0},
  };
  for (const ParseCase& c : cases) {
    const auto* field = c.field.data();
    const auto n = static_cast<uint8_t>(c.field.size());
    // FieldToIntDef gives the default -1 exactly where FieldToInt raises EConvertError quoting the
    // field.
    EXPECT_EQ(FieldToIntDef(field, n, -1), c.valid ? c.value : -1) << "'" << c.field << "'";
    if (c.valid) {
      EXPECT_EQ(FieldToInt(field, n), c.value) << "'" << c.field << "'";
    } else {
      try {
        FieldToInt(field, n);
        ADD_FAILURE() << "no error for '" << c.field << "'";
      } catch (const platform::EConvertError& e) {
        EXPECT_EQ(e.Message(), "'" + c.field + "' is not a valid integer value");
      }
    }
  }
}

TEST(FieldToInt, ReadsOnlyTheGivenWidth) {
  EXPECT_EQ(FieldToInt("0017xyz", 4), 17);
  // Only "12" of "12a4" is read, so the letter beyond the width does not spoil it.
  EXPECT_EQ(FieldToIntDef("12a4", 2, -1), 12);
}

TEST(FieldsEqual, ComparesTheFirstBytes) {
  EXPECT_TRUE(FieldsEqual("ACK", "ACKNOWLEDGE", 3));
  EXPECT_FALSE(FieldsEqual("ACK", "NAK", 3));
  EXPECT_FALSE(FieldsEqual("READX", "READY", 5));
  // A null on either side compares unequal rather than matching.
  EXPECT_FALSE(FieldsEqual(nullptr, "ACK", 3));
  EXPECT_FALSE(FieldsEqual("ACK", nullptr, 3));
}

TEST(CompareFields, OrdersVersionsByteByByte) {
  // The result is the difference of the first differing bytes: '8' minus '7' gives 1. Bytes beyond
  // the width are ignored.
  EXPECT_EQ(CompareFields("020118", "020117", 6), 1);
  EXPECT_LT(CompareFields("020100", "020117", 6), 0);
  EXPECT_EQ(CompareFields("020117", "020117", 6), 0);
  EXPECT_EQ(CompareFields("020117x", "020117y", 6), 0);
  // Bytes are compared as unsigned values.
  EXPECT_EQ(CompareFields("\xFF", "\x01", 1), 254);
  // A null on either side gives -1.
  EXPECT_EQ(CompareFields(nullptr, "020117", 6), -1);
  EXPECT_EQ(CompareFields("020117", nullptr, 6), -1);
}

// The checks raise with messages from the error-text files; with none, the
// class names are the texts.
using FieldChecks = test_support::ErrorTextHome;

TEST_F(FieldChecks, CheckNumericRaisesNotNumericalWhereverTheLetterIs) {
  const std::string digits(22, '7');
  EXPECT_NO_THROW(CheckNumeric(digits.data(), 22));
  // A width of 0 reads nothing, so the letter passes.
  EXPECT_NO_THROW(CheckNumeric("x", 0));
  for (size_t at = 0; at < digits.size(); ++at) {
    std::string field = digits;
    field[at] = 'A';
    try {
      CheckNumeric(field.data(), 22);
      ADD_FAILURE() << "no error with the letter at " << at;
    } catch (const ENvNotNumerical& e) {
      // The fixture's home holds no text file, so the message is the class name.
      EXPECT_EQ(e.Message(), "ENvNotNumerical");
    }
  }
  // Not the field-check class: a handler for that one does not catch it.
  EXPECT_THROW(
      try { CheckNumeric("12 4", 4); } catch (const fields::ENvFormatError&){},
      nv_error::ENvFormatError);
}

TEST_F(FieldChecks, CheckCharSetRaisesTheFieldCheckFormatError) {
  const CharSet set = MakeCharSet("ABC");
  // Any order and repetition of the set's characters passes; 'D' lies outside it.
  EXPECT_NO_THROW(CheckCharSet("CABBA", 5, set));
  try {
    CheckCharSet("ABD", 3, set);
    ADD_FAILURE() << "no error";
  } catch (const fields::ENvFormatError& e) {
    EXPECT_EQ(e.Message(), "ENvFormatError");
  }
  // The field-check class is not the error module's one.
  EXPECT_THROW(
      try { CheckCharSet("ABD", 3, set); } catch (const nv_error::ENvFormatError&){},
      fields::ENvFormatError);
}

TEST_F(FieldChecks, CheckPrintableRejectsControlCharacters) {
  for (int c = 0; c < 256; ++c) {
    if (c < 32) {
      // Only bytes below 32 raise ENvNotAlpha; 127 and every byte above it pass.
      EXPECT_THROW(CheckPrintable(static_cast<uint8_t>(c)), ENvNotAlpha) << c;
    } else {
      EXPECT_NO_THROW(CheckPrintable(static_cast<uint8_t>(c))) << c;
    }
  }
}

}  // namespace
}  // namespace devado
