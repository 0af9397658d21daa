#include "telvane/cli/search_command.h"

#include <iostream>

#include "telvane/cli/row_printer.h"
#include "telvane/cli/search_session.h"

namespace telvane::cli {

void addSearchCommand(CLI::App& app, int& exitCode) {
  struct Flags {
    std::string mode = "new";
    int waitMs = 3000;
    bool json = false;
    bool csv = false;
    bool noOnvif = false;
    bool onvifAllInterfaces = false;
    bool timing = false;
  };
  auto flags = std::make_shared<Flags>();
  CLI::App* cmd = app.add_subcommand("search", "Find the devices on the local network and list them");
  cmd->add_option("--mode", flags->mode, "Search mode: old or new (default new)")->check(CLI::IsMember({"old", "new"}));
  cmd->add_option("--wait", flags->waitMs, "Milliseconds to collect replies after the requests are sent")
      ->check(CLI::Range(0, 600000));
  auto* json = cmd->add_flag("--json", flags->json, "Print a JSON array keyed by the column headers");
  auto* csv = cmd->add_flag("--csv", flags->csv, "Print CSV with a header row");
  json->excludes(csv);
  cmd->add_flag("--no-onvif", flags->noOnvif, "Leave out the ONVIF search (new mode)");
  cmd->add_flag("--onvif-all-interfaces", flags->onvifAllInterfaces,
                "Send the ONVIF probe through every local interface");
  cmd->add_flag("--timing", flags->timing, "Report on stderr when the last row was listed");
  cmd->callback([flags, &exitCode] {
    SearchOptions options;
    options.mode = flags->mode == "old" ? SearchMode::Old : SearchMode::New;
    options.waitMs = flags->waitMs;
    options.onvif = !flags->noOnvif;
    options.onvifAllInterfaces = flags->onvifAllInterfaces;
    DeviceRowStore rows;
    SearchTiming t = runSearch(options, rows);
    OutputFormat format = flags->json ? OutputFormat::Json : flags->csv ? OutputFormat::Csv : OutputFormat::Table;
    printRows(std::cout, rows, options.mode, format);
    std::cout.flush();
    if (flags->timing) {
      auto ms = std::chrono::duration<double, std::milli>(t.lastRowListed - t.requestsSent).count();
      std::cerr << "rows=" << rows.rowCount() << " last-row-ms=" << ms << '\n';
    }
    exitCode = 0;
  });
}

}  // namespace telvane::cli
