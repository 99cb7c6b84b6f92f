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

// The option of that name (up to a '=') of the subcommands, the deepest
// first; null when none has it.
const CLI::Option* OptionOf(const std::vector<const CLI::App*>& chain, const std::string& arg) {
  const std::string name = arg.substr(0, arg.find('='));
  for (size_t i = chain.size(); i-- > 0;) {
    if (const CLI::Option* option = chain[i]->get_option_no_throw(name)) return option;
  }
  return nullptr;
}

// Whether the arguments are options of the subcommands, each with its
// value where it takes one; those of the program itself are left out.
bool AllOptionsOf(const CLI::App& app, const std::vector<const CLI::App*>& chain,
                  const std::vector<std::string>& args, std::vector<std::string>& moved) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") return false;
    if (app.get_option_no_throw(arg) != nullptr) continue;
    const CLI::Option* option = OptionOf(chain, arg);
    if (option == nullptr) return false;
    moved.push_back(arg);
    if (option->get_expected_min() > 0 && arg.find('=') == std::string::npos) {
      if (++i == args.size()) return false;
      moved.push_back(args[i]);
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> OptionsAfterSubcommand(const CLI::App& app,
                                                const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty() || args[0][0] != '-') return args;
  // A value may spell a subcommand's name: the first place at which
  // everything before reads as options of what follows is the subcommand.
  for (size_t at = 1; at < args.size(); ++at) {
    // The subcommand and its own subcommands that follow it.
    std::vector<const CLI::App*> chain;
    const CLI::App* command = &app;
    size_t end = at;
    for (; end < args.size(); ++end) {
      const CLI::App* sub = nullptr;
      try {
        sub = command->get_subcommand(args[end]);
      } catch (const CLI::OptionNotFound&) {
        break;
      }
      chain.push_back(sub);
      command = sub;
    }
    if (chain.empty()) continue;
    const std::vector<std::string> before(args.begin(), args.begin() + static_cast<long>(at));
    std::vector<std::string> moved;
    if (!AllOptionsOf(app, chain, before, moved)) continue;
    std::vector<std::string> out;
    for (const std::string& arg : before) {
      if (app.get_option_no_throw(arg) != nullptr) out.push_back(arg);
    }
    out.insert(out.end(), args.begin() + static_cast<long>(at),
               args.begin() + static_cast<long>(end));
    out.insert(out.end(), moved.begin(), moved.end());
    out.insert(out.end(), args.begin() + static_cast<long>(end), args.end());
    return out;
  }
  return args;
}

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
    if (!path.empty()) path.insert(0, " ");
    path.insert(0, command->get_name());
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
