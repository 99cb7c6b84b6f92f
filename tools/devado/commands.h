// The subcommands of the devado tool. Each adds itself to the command line;
// when it runs, it sets `status` to the program's exit status.
#pragma once

#include <CLI/CLI.hpp>

namespace devado::tool {

void AddLogCommand(CLI::App& app, int& status);
void AddIniCommand(CLI::App& app, int& status);
void AddSendCommand(CLI::App& app, int& status);
void AddDecodeCommand(CLI::App& app, int& status);
void AddStatsCommand(CLI::App& app, int& status);

}  // namespace devado::tool
