// How devado and devado-sim report a command line they cannot take: one
// line that names the problem (the unknown option or subcommand first),
// a pointer to the help, and exit status 1.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace devado::tool {

// The deepest subcommand the command line named ("devado ini get").
CLI::App* ChosenCommand(CLI::App& app);

// "devado ini get" for a subcommand's name in messages and hints.
std::string CommandPath(const CLI::App* command);

// Prints the problem of a failed parse on standard error and returns the
// exit status: 0 for --help and --version (printed on standard output),
// 1 for every error.
int ReportParseError(CLI::App& app, const CLI::ParseError& error);

// Prints a problem with the chosen command's line; returns 1.
int ReportUsage(CLI::App& app, const std::string& problem);

// The subcommand named nowhere: lists the ones there are; returns 1.
int ReportMissingSubcommand(CLI::App& app);

// The arguments (without the program's name) with the options written
// before a subcommand moved after it and its own subcommands ("devado --port
// 7001 send" becomes "devado send --port 7001"), when they are all options
// of those subcommands; otherwise as they are, for the parse to report.
std::vector<std::string> OptionsAfterSubcommand(const CLI::App& app,
                                                const std::vector<std::string>& args);

// A TCP port from `lowest` to 65535, in decimal digits.
CLI::Validator PortCheck(unsigned lowest);

}  // namespace devado::tool
