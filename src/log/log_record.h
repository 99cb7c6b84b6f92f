// The layout of one log record. Before enciphering, the line for n data
// bytes is
//   bytes 0-18   local date and time, "YYYY/MM/DD hh:nn:ss"
//   byte  19     ':'
//   bytes 20-25  the source name
//   byte  26     '>'
//   bytes 27-    the n data bytes
// The stored record is the line enciphered (one byte longer) and the end
// mark 0x01: n + 29 bytes. The cipher range 2-255 keeps 0x00 and 0x01 out of
// the ciphertext. A line the cipher refuses (it holds 0x00 or 0x01) or that
// is too long for it is stored in plain, followed by a 0x00 filler byte that
// no enciphered record can end with, and the end mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"

namespace devado {

inline constexpr uint8_t kLogEndMark = 0x01;
inline constexpr uint8_t kLogPlainFiller = 0x00;
inline constexpr uint16_t kLogCipherLow = 2;
inline constexpr uint16_t kLogCipherHigh = 255;
inline constexpr uint16_t kLogCipherPasses = 3;
inline constexpr size_t kLogLineHeader = 27;  // timestamp, ':', name, '>'
inline constexpr size_t kLogNameSize = 6;

// "YYYY/MM/DD hh:nn:ss".
std::string LogTimestamp(const platform::LocalTime& time);

// "YYYYMMDD.log".
std::string LogFileName(const platform::LocalTime& time);

// The stored bytes of one record.
std::vector<uint8_t> MakeLogRecord(const platform::LocalTime& time, const char* name,
                                   const void* data, uint16_t n);

// True when the bytes begin with a line header: a timestamp, ':', six name
// bytes and '>'.
bool HasLogLineHeader(std::string_view line);

}  // namespace devado
