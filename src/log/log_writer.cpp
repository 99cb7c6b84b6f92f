#include "log/log_writer.h"

#include <mutex>
#include <vector>

#include "log/log.h"
#include "log/log_record.h"
#include "log/purge.h"
#include "platform/files.h"

namespace devado {
namespace {

// Held from the look for the day's file to the end of the append, so that
// no writer of this process finds the file taken by another.
std::mutex write_lock;

}  // namespace

int32_t WriteLogRecord(const std::string& folder, const platform::LocalTime& time, const char* name,
                       const void* data, uint16_t n, uint32_t wait_ms) {
  const std::vector<uint8_t> record = MakeLogRecord(time, name, data, n);
  // The record and its file take their date from the same reading of the
  // clock, so a record never lands in the file of the next day.
  const std::string path = folder + LogFileName(time);

  std::lock_guard<std::mutex> guard(write_lock);
  platform::AppendFile file;
  // The day's first record makes the file, after the purge of old ones.
  if (!file.Open(path, wait_ms, false)) {
    if (!file.Missing()) return kLogNotWritten;
    PurgeOldLogs(folder, time);
    if (!file.Open(path, wait_ms)) return kLogNotWritten;
  }
  return file.Append(record.data(), record.size()) ? kLogWritten : kLogNotWritten;
}

}  // namespace devado
