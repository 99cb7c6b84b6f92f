// The writing of one record into the day's file of a log folder, with the
// time and the wait for other processes given.
#pragma once

#include <cstdint>
#include <string>

#include "platform/local_time.h"

namespace devado {

// How long a write waits for another process that holds the day's file.
inline constexpr uint32_t kLogFileWaitMs = 1000;

// Appends the record for `time` to the folder's file of that date, purging
// old files first when that file does not exist yet. Writers in this
// process are taken one at a time. Returns kLogWritten, or kLogNotWritten
// when the file could not be opened within wait_ms or not be written.
int32_t WriteLogRecord(const std::string& folder, const platform::LocalTime& time, const char* name,
                       const void* data, uint16_t n, uint32_t wait_ms);

}  // namespace devado
