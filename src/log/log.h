// The library's daily log files: one file per local date, named YYYYMMDD.log,
// in the folder VekLogs beside the host executable. Every record is one
// enciphered line (timestamp, six-character source name, the logged bytes)
// ended by a 0x01 byte. Files older than 100 days are deleted when a day's
// first record makes its file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace devado {

// Makes the log folder when it does not exist (one level) and keeps its
// name for the writes. False when it cannot be made; *system_error then
// holds its code of platform/file_errors.h.
bool PrepareLogFolder(int* system_error = nullptr);

// The log folder with its trailing '/'; empty before PrepareLogFolder.
std::string LogFolder();

// With masking on, every record's data has its card numbers masked (see
// card_mask.h) before it is written; off, as it is at load, the data is
// written as given. Start-up sets it from the configuration.
void SetCardNumberMasking(bool on);
bool CardNumberMasking();

// Logs the text under the source name "DEVADO". Never raises.
void LogText(std::string_view text) noexcept;

// WriteToLog's results.
inline constexpr int32_t kLogWritten = 0;
inline constexpr int32_t kLogNotWritten = 1;

// Appends one record with the first six bytes of name (a shorter name ends
// the name at its terminating zero) and the data. Only the low 16 bits of
// length count; a negative length is refused with a line in the log.
// Returns kLogWritten, or kLogNotWritten for a null name, null data with a
// length, a negative length, or a file that could not be opened or written
// (a full disk or a file-size limit included: no part of the record stays).
// Never raises. Calls from several threads are taken one at a time; another
// process that holds the file is waited for about a second.
int32_t WriteToLog(const char* name, const void* data, int32_t length) noexcept;

}  // namespace devado
