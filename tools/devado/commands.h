// The subcommands of the devado tool.
//
// Each subcommand lives in a file of its own and adds itself to the command
// line with an Add...Command function, listed in main.cpp. When the command
// line names it, its callback stores in `run` what it is to do; main runs
// that only once the whole line has been parsed and checked (so that an
// unknown option is reported, not acted upon), and exits with its result.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace devado::tool {

using Run = std::function<int()>;

void AddLogCommand(CLI::App& app, Run& run);
void AddIniCommand(CLI::App& app, Run& run);
void AddSendCommand(CLI::App& app, Run& run);
void AddDecodeCommand(CLI::App& app, Run& run);
void AddStatsCommand(CLI::App& app, Run& run);

// A command line the subcommand refuses after parsing (a value that does
// not fit, options that contradict each other): main reports it as it
// reports CLI11's own errors, with status 1.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace devado::tool
