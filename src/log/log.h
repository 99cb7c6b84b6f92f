// The library's daily log files: one file per local date, named YYYYMMDD.log,
// in the folder VekLogs beside the host executable. Every record is one
// enciphered line (timestamp, six-character source name, the logged bytes)
// ended by a 0x01 byte. Files older than 100 days are deleted when a day's
// first record makes its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"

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

// Closes the day's file that the writes keep open; the next write opens it
// again. For shutdown, so that an unloaded library leaves nothing open.
void CloseLogFile() noexcept;

// While a batch lives on a thread, the records that thread logs are held
// back and appended to their file together, in order, when the outermost
// batch ends or FlushLogBatch is called: one opening of the file for all of
// them instead of one each. Every record keeps the time it was logged at,
// and the file's bytes are those that separate writes would have left.
// Writes held back count as written.
class TLogBatch {
 public:
  TLogBatch() noexcept;
  ~TLogBatch();
  TLogBatch(const TLogBatch&) = delete;
  TLogBatch& operator=(const TLogBatch&) = delete;

  // The records held back, all for one file.
  struct Records {
    std::string folder;
    std::string path;
    platform::LocalTime time;  // of the first record: the purge's date
    uint32_t wait_ms = 0;
    std::vector<uint8_t> bytes;
    std::vector<size_t> ends;  // where each record ends in bytes
  };

 private:
  bool outermost_;
  Records records_;
};

// Appends what the calling thread's batch holds back; nothing without one.
void FlushLogBatch() noexcept;

}  // namespace devado
