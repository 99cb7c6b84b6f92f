// The --since and --until options that devado log and devado stats share:
// local dates and times, checked when the command line is read.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace devado::tool {

void AddTimeRangeOptions(CLI::App& command, std::string& since, std::string& until);

}  // namespace devado::tool
