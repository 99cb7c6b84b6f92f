/*
 * Tests the card-number masking of the log: a run of 13 to 19 digits that passes the Luhn check
 * keeps its first six and last four digits, with each digit between them turned into '*'. The
 * masking is checked in place, where it returns how many numbers it masked, and as a copy, and
 * both must give the same text.
 */
#include "log/card_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace devado {
namespace {

// "0" passes because its Luhn sum is 0. Each invalid number differs from a valid one only in its
// check digit.
TEST(Luhn, KnownNumbers) {
  for (const char* valid : {"4111111111111111", "4012888888881881", "378282246310005",
                            "30569309025904", "4222222222222", "6011000000000000001", "0"}) {
    EXPECT_TRUE(LuhnValid(valid)) << valid;
  }
  for (const char* invalid : {"4111111111111112", "4012888888881882", "378282246310006", "1"}) {
    EXPECT_FALSE(LuhnValid(invalid)) << invalid;
  }
}

struct MaskCase {
  const char* in;
  const char* out;
  // The count the in-place form returns.
  size_t masked;
};

class MaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTable, KeepsFirstSixAndLastFourAndTheLength) {
  const MaskCase& c = GetParam();
  std::string bytes(c.in);
  EXPECT_EQ(MaskCardNumbers(bytes.data(), bytes.size()), c.masked);
  EXPECT_EQ(bytes, c.out);
  EXPECT_EQ(MaskedCardNumbers(c.in), c.out);
}

// The stars number the digit count less ten: 19 digits give 6 kept, 9 stars and 4 kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTable,
    ::testing::Values(
        // The lengths a card number can have, from 13 to 19 digits.
        MaskCase{"4222222222222", "422222***2222", 1},
        MaskCase{"30569309025904", "305693****5904", 1},
        MaskCase{"378282246310005", "378282*****0005", 1},
        MaskCase{"4111111111111111", "411111******1111", 1},
        MaskCase{"6011000000000000001", "601100*********0001", 1},
        // At the start, in the middle and at the end of a payload, between
        // any non-digits.
        MaskCase{"4111111111111111=2512", "411111******1111=2512", 1},
        MaskCase{"PAN:4012888888881881;", "PAN:401288******1881;", 1},
        MaskCase{"a40 5500005555555559", "a40 550000******5559", 1},
        MaskCase{"4111111111111111 4012888888881881", "411111******1111 401288******1881", 2},
        // Failing the Luhn check, too short, too long: left as they are.
        MaskCase{"4111111111111112", "4111111111111112", 0},
        MaskCase{"411111111117", "411111111117", 0},
        MaskCase{"41111111111111110", "41111111111111110", 0},
        MaskCase{"40000000000000000060", "40000000000000000060", 0},
        MaskCase{"a4000004711001200340001SAMPLE", "a4000004711001200340001SAMPLE", 0},
        MaskCase{"", "", 0}, MaskCase{"no digits at all", "no digits at all", 0}));

// The NUL and 0xFF bytes count as non-digits. The two-argument string constructor keeps the
// leading NUL in the payload.
TEST(Mask, BinaryBytesAroundANumberStay) {
  const std::string in = std::string("\x00\x01", 2) + "4111111111111111" + "\xFF";
  const std::string out = MaskedCardNumbers(in);
  EXPECT_EQ(out, std::string("\x00\x01", 2) + "411111******1111" + "\xFF");
}

}  // namespace
}  // namespace devado
