/*
 * Reads a date from the start of a log file's name and deletes the folder's log files dated more
 * than 100 days before today. Names that give no valid date are never deleted.
 */
#include "log/purge.h"

#include "platform/conversion.h"
#include "platform/files.h"

namespace devado {

std::optional<std::chrono::year_month_day> LogFileDate(std::string_view name) {
  if (name.size() < 8) return std::nullopt;
  int32_t y = 0, m = 0, d = 0;
  if (!platform::TryStrToInt(name.substr(0, 4), y) ||
      !platform::TryStrToInt(name.substr(4, 2), m) ||
      !platform::TryStrToInt(name.substr(6, 2), d) || y < 1 || y > 9999 || m < 1 || m > 12 ||
      d < 1 || d > 31) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(y),
                                         std::chrono::month(static_cast<unsigned>(m)),
                                         std::chrono::day(static_cast<unsigned>(d))};
  // ok() rejects a day beyond its month's length, such as 31 in a 30-day month or 29 in February
  // of a non-leap year.
  if (!date.ok()) return std::nullopt;
  return date;
}

void PurgeOldLogs(const std::string& folder, const platform::LocalTime& today) {
  using std::chrono::sys_days;
  const std::chrono::year_month_day now{std::chrono::year(today.year),
                                        std::chrono::month(static_cast<unsigned>(today.month)),
                                        std::chrono::day(static_cast<unsigned>(today.day))};
  // An invalid date for today deletes nothing.
  if (!now.ok()) return;
  const sys_days limit = sys_days(now) - std::chrono::days(100);
  for (const std::string& name : platform::ListFolder(folder, "*.log")) {
    const std::optional<std::chrono::year_month_day> date = LogFileDate(name);
    // A file dated exactly 100 days back equals the limit and stays; one dated 101 days back is
    // removed.
    if (date && sys_days(*date) < limit) platform::RemoveFile(folder + name);
  }
}

}  // namespace devado
