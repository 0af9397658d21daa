#include "telvane/cli/upgrade_command.h"

#include <unistd.h>

#include <iostream>

#include "platform/ipv4.h"
#include "telvane/cli/progress_printer.h"
#include "telvane/cli/search_session.h"
#include "telvane/cli/upgrade_batch.h"
#include "telvane/cli/upgrade_session.h"
#include "telvane/command/library_timing.h"
#include "telvane/outside/quillet.h"
#include "telvane/upgrade/batch_device_row.h"

namespace telvane::cli {

namespace {

// The first row listing `ip`, in list order, as the user would click it.
std::optional<int> rowOf(const DeviceRowStore& rows, SearchMode mode, const std::string& ip) {
  const int ipColumn = mode == SearchMode::Old ? int{old_column::Ip} : int{new_column::Ip};
  for (int r = 0; r < rows.rowCount(); ++r)
    if (rows.text(r, ipColumn) == ip) return r;
  return std::nullopt;
}

// The command line upgrades the device it was asked for, also in the Old layout.
SelectedDevice selectRow(const DeviceRowStore& rows, SearchMode mode, int row) {
  std::vector<std::string> texts;
  for (int c = 0; c < rows.columnCount(); ++c) texts.push_back(rows.text(row, c));
  return upgradeTargetOfRow(mode, texts, row);
}

// The methods of the desktop panel; Quillet's callbacks post to the session.
UpgradeMethods upgradeMethods(CCliUpgradeSession& session) {
  return cliUpgradeMethods(session, session.loginSessions());
}

// Quillet is started as the window starts it, for the session's lifetime.
class QuilletRun {
 public:
  QuilletRun() {
    QV_NET_Startup();
    QV_NET_SetWaitTime(kLibraryWaitSeconds, kLibraryLoginAttempts, kLibraryRetrySeconds);
  }
  ~QuilletRun() { QV_NET_Cleanup(); }
  QuilletRun(const QuilletRun&) = delete;
  QuilletRun& operator=(const QuilletRun&) = delete;
};

struct Flags {
  std::string ip;
  std::string file;
  std::string mode = "new";
  int waitMs = 3000;
  std::string user = "vexar";
  std::string password;
  bool batch = false;
  int parallel = kBatchDefaultParallel;
  bool json = false;
};

// `upgrade --batch`: searches once, takes the selected rows and runs the batch. The exit code.
int runBatchCommand(const Flags& flags) {
  const std::optional<BatchSelection> selection = parseBatchSelection(flags.ip);
  if (!selection) return kUpgradeExitFailed;  // refused while parsing already
  SearchOptions options;
  options.mode = flags.mode == "old" ? SearchMode::Old : SearchMode::New;
  options.waitMs = flags.waitMs;
  DeviceRowStore rows;
  runSearch(options, rows);
  BatchTargets targets = batchTargets(rows, options.mode, *selection);
  if (!targets.missing.empty()) {
    // Nothing is upgraded when a named device is not there: the list was probably mistyped.
    for (const std::string& ip : targets.missing)
      std::cerr << "telvane-cli: no device listed with address " << ip << '\n';
    return kUpgradeExitNoSuchDevice;
  }
  if (targets.devices.empty()) {
    std::cerr << "telvane-cli: no device listed\n";
    return kUpgradeExitNoSuchDevice;
  }
  QuilletRun quillet;
  BatchRunOptions run;
  run.values = {flags.file, flags.user, flags.password};
  run.parallel = flags.parallel;
  run.json = flags.json;
  run.terminal = ::isatty(STDERR_FILENO) == 1;
  return runBatchUpgrade(std::move(targets.devices), run, std::cout, std::cerr) ? 0 : kUpgradeExitFailed;
}

}  // namespace

void addUpgradeCommand(CLI::App& app, int& exitCode) {
  auto flags = std::make_shared<Flags>();
  CLI::App* cmd =
      app.add_subcommand("upgrade", "Upload a firmware package to a device and follow it through its reboot");
  CLI::Option* batch =
      cmd->add_flag("--batch", flags->batch, "Upgrade several devices: --select takes IP[,IP...] or all");
  // Checked while the arguments are parsed, so that a wrong selection never starts a search;
  // whether a list is allowed depends on --batch, which the callback checks first.
  cmd->add_option("--select", flags->ip,
                  "Address of the device to upgrade, as listed (dotted IPv4); with --batch IP[,IP...] or all")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) {
            std::string error;
            return parseBatchSelection(text, &error) ? std::string() : error;
          },
          "IPV4[,IPV4...]|all", "IPv4 list"));
  cmd->add_option("--file", flags->file, "The firmware package")->required();
  cmd->add_option("--mode", flags->mode, "Search mode: old or new (default new)")->check(CLI::IsMember({"old", "new"}));
  cmd->add_option("--wait", flags->waitMs, "Milliseconds to collect search replies before selecting")
      ->check(CLI::Range(0, 600000));
  cmd->add_option("--user", flags->user, "Administrator account (default vexar)");
  cmd->add_option("--password", flags->password, "Administrator password");
  cmd->add_option("--parallel", flags->parallel, "With --batch: devices upgraded at once (default 4)")
      ->check(CLI::Range(1, kBatchMaxParallel))
      ->needs(batch);
  cmd->add_flag("--json", flags->json, "With --batch: one JSON object per line for each device and the summary")
      ->needs(batch);
  cmd->callback([flags, &exitCode] {
    if (flags->batch) {
      exitCode = runBatchCommand(*flags);
      return;
    }
    if (!platform::parseIpv4(flags->ip))
      throw CLI::ValidationError("--select", "one dotted IPv4 address without --batch: " + flags->ip);
    SearchOptions options;
    options.mode = flags->mode == "old" ? SearchMode::Old : SearchMode::New;
    options.waitMs = flags->waitMs;
    DeviceRowStore rows;
    runSearch(options, rows);
    std::optional<int> row = rowOf(rows, options.mode, flags->ip);
    if (!row) {
      std::cerr << "telvane-cli: no device listed with address " << flags->ip << '\n';
      exitCode = kUpgradeExitNoSuchDevice;
      return;
    }
    CProgressPrinter progress(std::cerr, ::isatty(STDERR_FILENO) == 1);
    QuilletRun quillet;
    UpgradeOutcome outcome;
    {
      CCliUpgradeSession session(selectRow(rows, options.mode, *row), std::cout, progress);
      outcome = session.run(upgradeMethods(session), {flags->file, flags->user, flags->password});
    }
    if (outcome.timedOut) std::cerr << "telvane-cli: the upgrade did not end in time\n";
    if (!outcome.success && outcome.messages.empty() && !outcome.timedOut)
      std::cerr << "telvane-cli: the upgrade did not start\n";
    exitCode = outcome.success ? 0 : kUpgradeExitFailed;
  });
}

}  // namespace telvane::cli
