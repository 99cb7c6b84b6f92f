// Deletion of log files older than 100 days.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace devado {

// The date a log file name starts with: year, month and day read from its
// first four, two and two characters as integers. None when they are not
// numbers or not a valid date.
std::optional<std::chrono::year_month_day> LogFileDate(std::string_view name);

// Deletes the "*.log" files of the folder whose date lies more than 100 days
// before today's. Files whose names are not dates stay; a file that cannot
// be deleted is left.
void PurgeOldLogs(const std::string& folder, const platform::LocalTime& today);

}  // namespace devado
