/*
 * Registers the --since and --until options on a command, each checked by one shared validator
 * that rejects text TimeBound cannot read.
 */
#include "time_range_options.h"

#include "log_filter.h"

namespace devado::tool {

void AddTimeRangeOptions(CLI::App& command, std::string& since, std::string& until) {
  const CLI::Validator local_time(
      [](std::string& text) {
        // CLI11 treats an empty returned string as success and any other string as the error
        // message.
        return TimeBound(text) ? std::string()
                               : "not a local date and time: " + text +
                                     " (YYYY-MM-DD, YYYY-MM-DD hh:mm or YYYY-MM-DD hh:mm:ss)";
      },
      "DATE");
  command.add_option("--since", since, "Only records from this local time on")->check(local_time);
  command.add_option("--until", until, "Only records up to this local time")->check(local_time);
}

}  // namespace devado::tool
