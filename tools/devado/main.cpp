// devado: reads the library's log files and configuration, and sends a
// transaction through the library, for the people who run it.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"

namespace {

int Main(int argc, char** argv) {
  using namespace devado::tool;
  CLI::App app{"Support tool for the DevAdo32 transaction client library.", "devado"};
  app.set_version_flag("--version", "devado " DEVADO_VERSION);
  app.footer(
      "Exit status: 0 done; 1 an error (a bad command line included); devado send has its own "
      "codes, see devado send --help.");
  Run run;
  // One line per subcommand: the order of the help's list.
  for (auto add :
       {&AddLogCommand, &AddIniCommand, &AddSendCommand, &AddDecodeCommand, &AddStatsCommand})
    add(app, run);
  // Options are taken before their subcommand too: "devado --port 7001 send".
  std::vector<std::string> args =
      OptionsAfterSubcommand(app, std::vector<std::string>(argv + 1, argv + argc));
  std::vector<char*> line = {argv[0]};
  for (std::string& arg : args) line.push_back(arg.data());
  try {
    app.parse(static_cast<int>(line.size()), line.data());
  } catch (const CLI::ParseError& e) {
    return ReportParseError(app, e);
  }
  if (!run) return ReportMissingSubcommand(app);
  try {
    return run();
  } catch (const UsageError& e) {
    return ReportUsage(app, e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Building the command line allocates; a failure there is reported too.
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "devado: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "devado: unexpected failure\n";
  }
  return 1;
}
