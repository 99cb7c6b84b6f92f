// Which log records devado log prints: a span of local time, source names
// and a text the data must hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_reader.h"

namespace devado::tool {

// A local date and time given as "YYYY-MM-DD", "YYYY-MM-DD hh:mm" or
// "YYYY-MM-DD hh:mm:ss" ('/' in place of '-' and 'T' in place of the space
// are taken too), as its digits: 8, 12 or 14 of them. None when the text is
// no such date and time.
std::optional<std::string> TimeBound(std::string_view text);

// False when no time lies between the two bounds (digits of TimeBound, each
// counting to its own precision): --since after --until.
bool BoundsMeet(std::string_view since, std::string_view until);

// The digits of a record's timestamp "YYYY/MM/DD hh:nn:ss".
std::string TimeKey(std::string_view timestamp);

struct LogFilter {
  // Digits of TimeBound; empty for no bound. A bound counts to the precision
  // it is given in: an --until of a day takes in the whole day.
  std::string since;
  std::string until;
  // Source names, matched without regard to case on their first six bytes;
  // empty for every source.
  std::vector<std::string> sources;
  // Bytes the data must hold; empty for any data.
  std::string grep;

  // The record with these data bytes (as they are shown) is printed.
  bool Accepts(const LogEntry& entry, std::string_view data) const;
};

}  // namespace devado::tool
