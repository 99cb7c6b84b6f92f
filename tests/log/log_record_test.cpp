/*
 * Checks the byte layout MakeLogRecord produces and the helpers for timestamps, file names and
 * line headers. A record is the line "timestamp:NAME>data" with its 27-byte header. It is stored
 * either enciphered and followed by the end mark 0x01, or, when the cipher refuses the line, in
 * plain followed by 0x00 and 0x01; either way its size is the data size plus 29. Decipher reverses
 * the enciphered form with DecryptData.
 */
#include "log/log_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "protect/cipher.h"

namespace devado {
namespace {

const platform::LocalTime kTime{2026, 12, 7, 9, 3, 5};

// Drops the end mark, deciphers in place and removes the last deciphered byte, leaving the 27-byte
// header plus the data. A failed decipher is reported, but the line is still returned.
std::string Decipher(const std::vector<uint8_t>& record) {
  std::string line(record.begin(), record.end() - 1);
  EXPECT_TRUE(DecryptData(line.data(), line.data(), static_cast<uint16_t>(line.size()), 2, 255, 3));
  line.pop_back();
  return line;
}

TEST(LogRecord, NamesAndTimestampsAreZeroPadded) {
  // Every field is zero padded to a fixed width, so the time reads "09:03:05", not "9:3:5".
  EXPECT_EQ(LogTimestamp(kTime), "2026/12/07 09:03:05");
  EXPECT_EQ(LogFileName(kTime), "20261207.log");
  EXPECT_EQ(LogFileName({2027, 1, 2, 23, 59, 59}), "20270102.log");
}

TEST(LogRecord, IsTheEncipheredLineAndAnEndMark) {
  // Empty, short and 3000-byte data all take the enciphered form, and 0xFF bytes do not stop it.
  for (const std::string& data : {std::string(), std::string("READY"), std::string(3000, '\xFF')}) {
    const auto record =
        MakeLogRecord(kTime, "VEKSRV", data.data(), static_cast<uint16_t>(data.size()));
    // The enciphered line is one byte longer than the 27 header bytes plus data, and the end mark
    // makes up the total of 29 extra bytes.
    ASSERT_EQ(record.size(), data.size() + 29);
    EXPECT_EQ(record.back(), 0x01);
    // The end mark is the only byte below 2.
    EXPECT_TRUE(std::all_of(record.begin(), record.end() - 1, [](uint8_t b) { return b >= 2; }));
    EXPECT_EQ(Decipher(record), "2026/12/07 09:03:05:VEKSRV>" + data);
  }
}

TEST(LogRecord, ALineTheCipherRefusesIsStoredInPlain) {
  struct Case {
    const char* what;
    const char* name;
    std::string data;
    std::string line;
  };
  // Zero bytes from a short or empty name, a 0x01 in the data or a zero in the data each make the
  // cipher refuse the line. The name field stays six bytes, padded with zeros.
  const Case cases[] = {
      {"short name", "AB", "x", std::string("2026/12/07 09:03:05:AB\0\0\0\0>x", 28)},
      {"empty name", "", "", std::string("2026/12/07 09:03:05:\0\0\0\0\0\0>", 27)},
      {"end mark in the data", "DEVADO", "a\x01z", "2026/12/07 09:03:05:DEVADO>a\x01z"},
      {"zero in the data", "DEVADO", std::string("a\0z", 3),
       std::string("2026/12/07 09:03:05:DEVADO>a\0z", 30)},
  };
  for (const Case& c : cases) {
    const auto record =
        MakeLogRecord(kTime, c.name, c.data.data(), static_cast<uint16_t>(c.data.size()));
    ASSERT_EQ(record.size(), c.data.size() + 29) << c.what;
    // The plain form keeps the line unchanged, then adds 0x00 and the end mark. For "AB" with "x"
    // that is 28 + 2 = 30 bytes, which equals 1 + 29.
    EXPECT_EQ(std::string(record.begin(), record.end() - 2), c.line) << c.what;
    EXPECT_EQ(record[record.size() - 2], 0x00) << c.what;
    EXPECT_EQ(record.back(), 0x01) << c.what;
  }
}

TEST(LogRecord, ALineTooLongForTheCipherIsStoredInPlain) {
  // The 27 header bytes plus 65535 data bytes exceed what DecryptData's 16-bit length can hold, so
  // the line is stored in plain.
  const std::string data(65535, 'a');
  const auto record = MakeLogRecord(kTime, "DEVADO", data.data(), 65535);
  ASSERT_EQ(record.size(), 65535u + 29);
  EXPECT_EQ(std::string(record.begin(), record.begin() + 27), "2026/12/07 09:03:05:DEVADO>");
  EXPECT_EQ(std::string(record.begin() + 27, record.end() - 2), data);
  EXPECT_EQ(record[record.size() - 2], 0x00);
  EXPECT_EQ(record.back(), 0x01);
}

TEST(LogRecord, RecognisesLineHeaders) {
  // Separators inside the date and time are not checked exactly, so "-" and "." pass. The colon
  // before the name and the ">" after it are required, and digit positions must hold digits.
  EXPECT_TRUE(HasLogLineHeader("2026/12/07 09:03:05:DEVADO>"));
  EXPECT_TRUE(HasLogLineHeader("2026-12-07 09.03.05:DEVADO>data"));
  EXPECT_FALSE(HasLogLineHeader("2026/12/07 09:03:05:DEVADO"));
  EXPECT_FALSE(HasLogLineHeader("2026/12/07 09:03:05 DEVADO>"));
  EXPECT_FALSE(HasLogLineHeader("2026/12/0x 09:03:05:DEVADO>"));
}

}  // namespace
}  // namespace devado
