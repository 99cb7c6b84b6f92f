#include "command_line.h"

#include <iostream>
#include <vector>

namespace devado::tool {
namespace {

std::string Names(const std::vector<CLI::App*>& commands) {
  std::string names;
  for (const CLI::App* c : commands) names += (names.empty() ? "" : ", ") + c->get_name();
  return names;
}

void Hint(const CLI::App* command) {
  std::cerr << "Run \"" << CommandPath(command) << " --help\" for more information.\n";
}

// What was left over from the command line, with the subcommand it was
// meant for: the first leftover decides the message.
std::string LeftoverProblem(CLI::App* command, const std::string& leftover) {
  if (!leftover.empty() && leftover[0] == '-') return "unknown option " + leftover;
  const std::vector<CLI::App*> subcommands = command->get_subcommands({});
  if (!subcommands.empty() && command->get_subcommands().empty()) {
    return "unknown subcommand " + leftover + " (there are: " + Names(subcommands) + ")";
  }
  return "unexpected argument " + leftover;
}

}  // namespace

CLI::App* ChosenCommand(CLI::App& app) {
  CLI::App* command = &app;
  for (;;) {
    const std::vector<CLI::App*> chosen = command->get_subcommands();
    if (chosen.empty()) return command;
    command = chosen.front();
  }
}

std::string CommandPath(const CLI::App* command) {
  std::string path;
  for (; command != nullptr; command = command->get_parent()) {
    path = command->get_name() + (path.empty() ? "" : " ") + path;
  }
  return path;
}

int ReportUsage(CLI::App& app, const std::string& problem) {
  const CLI::App* command = ChosenCommand(app);
  std::cerr << CommandPath(command) << ": " << problem << "\n";
  Hint(command);
  return 1;
}

int ReportMissingSubcommand(CLI::App& app) {
  CLI::App* command = ChosenCommand(app);
  return ReportUsage(app, "a subcommand is required (" + Names(command->get_subcommands({})) + ")");
}

int ReportParseError(CLI::App& app, const CLI::ParseError& error) {
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
    return app.exit(error) == 0 ? 0 : 1;  // --help, --version
  }
  // An unknown option or subcommand explains every later error (a required
  // option that seems missing because its name was mistyped).
  CLI::App* command = ChosenCommand(app);
  const std::vector<std::string> leftovers = app.remaining(true);
  if (!leftovers.empty()) return ReportUsage(app, LeftoverProblem(command, leftovers.front()));
  return ReportUsage(app, error.what());
}

CLI::Validator PortCheck(unsigned lowest) {
  return CLI::Validator(
      [lowest](std::string& text) {
        const bool digits = !text.empty() && text.size() <= 5 &&
                            text.find_first_not_of("0123456789") == std::string::npos;
        return digits && std::stoul(text) >= lowest && std::stoul(text) <= 65535
                   ? std::string()
                   : "a port is a number from " + std::to_string(lowest) + " to 65535, not " + text;
      },
      "PORT");
}

}  // namespace devado::tool
