#include "log/log_record.h"

#include <cstdio>
#include <cstring>

#include "protect/cipher.h"

namespace devado {
namespace {

std::string Format(const char* format, const platform::LocalTime& t) {
  char text[64];
  const int n =
      std::snprintf(text, sizeof text, format, t.year, t.month, t.day, t.hour, t.minute, t.second);
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string LogTimestamp(const platform::LocalTime& time) {
  return Format("%04d/%02d/%02d %02d:%02d:%02d", time);
}

std::string LogFileName(const platform::LocalTime& time) {
  return Format("%04d%02d%02d.log", time).substr(0, 12);
}

std::vector<uint8_t> MakeLogRecord(const platform::LocalTime& time, const char* name,
                                   const void* data, uint16_t n) {
  std::vector<uint8_t> record(n + kLogLineHeader + 2, 0);
  const std::string stamp = (LogTimestamp(time) + ":").substr(0, 20);
  std::memcpy(record.data(), stamp.data(), stamp.size());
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
