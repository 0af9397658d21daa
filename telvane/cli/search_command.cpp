/*
 * Registers the search subcommand with CLI11 and runs it once the arguments are parsed. The
 * options bind into a shared Flags object, which the callback reads after parsing. Parsing checks
 * each option on its own: mode membership, wait and rate ranges, the CIDR text, and --json
 * excluding --csv. The callback checks the one rule that spans options, builds SearchOptions, runs
 * the search and prints the rows on standard output. Only the callback sets exitCode: 2 for
 * --no-broadcast without a range, 0 otherwise.
 */
#include "telvane/cli/search_command.h"

#include <iostream>

#include "telvane/cli/row_printer.h"
#include "telvane/cli/search_session.h"
#include "telvane/discovery/address_range.h"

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
    std::vector<std::string> ranges;
    int rate = kDefaultRangeRate;
    bool noBroadcast = false;
  };
  // The Flags are shared so that they outlive this function. The option bindings point into them,
  // and the callback, which runs later, holds its own reference.
  auto flags = std::make_shared<Flags>();
  CLI::App* cmd = app.add_subcommand("search", "Find the devices on the local network and list them");
  cmd->add_option("--mode", flags->mode, "Search mode: old or new (default new)")->check(CLI::IsMember({"old", "new"}));
  cmd->add_option("--wait", flags->waitMs, "Milliseconds to collect replies after the requests are sent")
      ->check(CLI::Range(0, 600000));
  auto* json = cmd->add_flag("--json", flags->json, "Print a JSON array keyed by the column headers");
  auto* csv = cmd->add_flag("--csv", flags->csv, "Print CSV with a header row");
  // With this exclusion CLI11 refuses --json and --csv given together, so the format choice below
  // never sees both.
  json->excludes(csv);
  cmd->add_flag("--no-onvif", flags->noOnvif, "Leave out the ONVIF search (new mode)");
  cmd->add_flag("--onvif-all-interfaces", flags->onvifAllInterfaces,
                "Send the ONVIF probe through every local interface");
  cmd->add_flag("--timing", flags->timing, "Report on stderr when the last row was listed");
  // A refused range is a bad argument (exit 2) with the reason.
  const CLI::Validator cidr(
      [](std::string& text) {
        // A non-empty error fails the check with that text; an empty one accepts the range. The
        // text is parsed again in the callback.
        RangeParse parsed = parseAddressRange(text);
        return parsed.error;
      },
      "CIDR");
  cmd->add_option("--range", flags->ranges,
                  "Also search this address range by unicast (a routed subnet, such as 10.2.0.0/24; at most a "
                  "/16); may be repeated")
      ->check(cidr);
  cmd->add_option("--rate", flags->rate, "Addresses per second a range search sends to (default 500)")
      ->check(CLI::Range(1, kMaxRangeRate));
  cmd->add_flag("--no-broadcast", flags->noBroadcast,
                "Search only the --range ranges, without the broadcast and multicast of the local links");
  cmd->callback([flags, &exitCode] {
    // This rule involves two options, so it is checked after parsing rather than by a validator.
    if (flags->noBroadcast && flags->ranges.empty()) {
      std::cerr << "telvane-cli: --no-broadcast needs at least one --range\n";
      exitCode = 2;
      return;
    }
    SearchOptions options;
    options.mode = flags->mode == "old" ? SearchMode::Old : SearchMode::New;
    options.waitMs = flags->waitMs;
    options.onvif = !flags->noOnvif;
    options.onvifAllInterfaces = flags->onvifAllInterfaces;
    options.broadcast = !flags->noBroadcast;
    // Each text already passed the cidr check while parsing, so its range is taken without another
    // test.
    for (const std::string& text : flags->ranges) options.ranges.push_back(*parseAddressRange(text).range);
    options.rangeRate = flags->rate;
    DeviceRowStore rows;
    SearchTiming t = runSearch(options, rows);
    // At most one of json and csv is set; with neither, the rows print as a table.
    OutputFormat format = flags->json ? OutputFormat::Json : flags->csv ? OutputFormat::Csv : OutputFormat::Table;
    // The origin columns appear exactly when some range was searched, since only then can rows
    // differ in origin.
    printRows(std::cout, rows, options.mode, format, !options.ranges.empty());
    // Standard output is flushed before the timing report on the error stream, so the report
    // follows the rows when both streams go to one place.
    std::cout.flush();
    if (flags->timing) {
      // Milliseconds from sending the requests to the last row listed. For example, rows listed up
      // to 1.8 s after the requests give 1800.
      auto ms = std::chrono::duration<double, std::milli>(t.lastRowListed - t.requestsSent).count();
      std::cerr << "rows=" << rows.rowCount() << " last-row-ms=" << ms << '\n';
    }
    exitCode = 0;
  });
}

}  // namespace telvane::cli
