// telvane-cli: the headless front end on the same core as the desktop program.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "telvane/cli/check_login_command.h"
#include "telvane/cli/modify_command.h"
#include "telvane/cli/search_command.h"
#include "telvane/cli/upgrade_command.h"

int main(int argc, char** argv) {
  CLI::App app{"telvane-cli: find and set up network video devices"};
  // Exactly one subcommand is required: giving none or two makes parse throw a ParseError, which
  // is reported below with exit 2.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("telvane-cli ") + TELVANE_VERSION);
  int exitCode = 0;
  telvane::cli::addSearchCommand(app, exitCode);
  telvane::cli::addCheckLoginCommand(app, exitCode);
  telvane::cli::addModifyCommand(app, exitCode);
  telvane::cli::addUpgradeCommand(app, exitCode);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // These catches sit before ParseError because CLI11 derives its help and version exceptions
    // from it; caught later, they would print as errors and exit 2.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "telvane-cli: " << e.what() << "\n(run telvane-cli --help for usage)\n";
    return 2;
  }
  // The chosen subcommand's callback runs inside parse and sets exitCode; it stays 0 if the
  // callback leaves it alone.
  return exitCode;
}
