#include "log/log_record.h"

#include <cstring>

#include "protect/cipher.h"

namespace devado {
namespace {

// Writes the value as `width` decimal digits, zero-padded; a value beyond
// them keeps its low digits, a negative one is written as zeros.
void PutDigits(char* out, int32_t value, int width) {
  auto v = static_cast<uint32_t>(value < 0 ? 0 : value);
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// "YYYY/MM/DD hh:nn:ss" into 19 bytes, without the formatting machinery of
// the C library: every record takes one.
void PutTimestamp(char* out, const platform::LocalTime& t) {
  PutDigits(out, t.year, 4);
  out[4] = '/';
  PutDigits(out + 5, t.month, 2);
  out[7] = '/';
  PutDigits(out + 8, t.day, 2);
  out[10] = ' ';
  PutDigits(out + 11, t.hour, 2);
  out[13] = ':';
  PutDigits(out + 14, t.minute, 2);
  out[16] = ':';
  PutDigits(out + 17, t.second, 2);
}

constexpr size_t kTimestampSize = 19;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string LogTimestamp(const platform::LocalTime& time) {
  std::string text(kTimestampSize, '0');
  PutTimestamp(text.data(), time);
  return text;
}

std::string LogFileName(const platform::LocalTime& time) {
  std::string name = "00000000.log";
  PutDigits(name.data(), time.year, 4);
  PutDigits(name.data() + 4, time.month, 2);
  PutDigits(name.data() + 6, time.day, 2);
  return name;
}

std::vector<uint8_t> MakeLogRecord(const platform::LocalTime& time, const char* name,
                                   const void* data, uint16_t n) {
  std::vector<uint8_t> record(n + kLogLineHeader + 2, 0);
  PutTimestamp(reinterpret_cast<char*>(record.data()), time);
  record[kTimestampSize] = ':';
  // The name's bytes up to its terminating zero; a shorter name leaves
  // zeros, which make the cipher refuse the line.
  for (size_t i = 0; i < kLogNameSize && name[i] != '\0'; ++i) record[20 + i] = name[i];
  record[26] = '>';
  if (n > 0) std::memcpy(record.data() + kLogLineHeader, data, n);

  const size_t line = n + kLogLineHeader;
  const bool enciphered =
      line <= UINT16_MAX && EncryptData(record.data(), record.data(), static_cast<uint16_t>(line),
                                        kLogCipherLow, kLogCipherHigh, kLogCipherPasses);
  if (!enciphered) record[line] = kLogPlainFiller;
  record[line + 1] = kLogEndMark;
  return record;
}

bool HasLogLineHeader(std::string_view line) {
  if (line.size() < kLogLineHeader) return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (!IsDigit(line[i])) return false;
  }
  return line[10] == ' ' && line[19] == ':' && line[26] == '>';
}

}  // namespace devado
