// devado: reads the library's log files and configuration for the people
// who run it.
#include <exception>
#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Support tool for the DevAdo32 transaction client library.", "devado"};
  app.require_subcommand(1);
  int status = 0;
  devado::tool::AddLogCommand(app, status);
  devado::tool::AddIniCommand(app, status);
  devado::tool::AddSendCommand(app, status);
  devado::tool::AddDecodeCommand(app, status);
  devado::tool::AddStatsCommand(app, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::cerr << "devado: " << e.what() << "\n";
    return 1;
  }
  return status;
}
