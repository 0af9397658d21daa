#include "telvane/cli/upgrade_command.h"

#include <unistd.h>

#include <iostream>

#include "platform/ipv4.h"
#include "telvane/cli/progress_printer.h"
#include "telvane/cli/search_session.h"
#include "telvane/cli/upgrade_session.h"
#include "telvane/command/library_timing.h"
#include "telvane/libraries/brennic_library.h"
#include "telvane/libraries/quillet_library.h"
#include "telvane/outside/quillet.h"
#include "telvane/upgrade/tcp_upgrade_workers.h"

namespace telvane::cli {

namespace {

// The first row listing `ip`, in list order, as the user would click it.
std::optional<int> rowOf(const DeviceRowStore& rows, SearchMode mode, const std::string& ip) {
  const int ipColumn = mode == SearchMode::Old ? int{old_column::Ip} : int{new_column::Ip};
  for (int r = 0; r < rows.rowCount(); ++r)
    if (rows.text(r, ipColumn) == ip) return r;
  return std::nullopt;
}

SelectedDevice selectRow(const DeviceRowStore& rows, SearchMode mode, int row) {
  std::vector<std::string> texts;
  for (int c = 0; c < rows.columnCount(); ++c) texts.push_back(rows.text(row, c));
  SelectedDevice device;
  fillSelectedDevice(device, mode, texts, row);
  if (mode == SearchMode::Old) {
    // A click on an Old-layout row changes only Old IP; the address and port the upgrade
    // connects to would stay the placeholder's, and the package would go to another device.
    // The command line upgrades the device it was asked for.
    device.ipText = texts[old_column::Ip];
    device.webPort = texts[old_column::HttpPort];
  }
  return device;
}

// The methods of the desktop panel; Quillet's callbacks post to the session.
UpgradeMethods upgradeMethods(CCliUpgradeSession& session) {
  UpgradeMethods methods;
  methods.tcp = std::make_shared<CTcpUpgradeWorkers>();
  methods.quillet = std::make_shared<CQuilletLibrary>(session, session.loginSessions());
  methods.brennic = std::make_shared<CBrennicLibrary>();
  return methods;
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

}  // namespace

void addUpgradeCommand(CLI::App& app, int& exitCode) {
  struct Flags {
    std::string ip;
    std::string file;
    std::string mode = "new";
    int waitMs = 3000;
    std::string user = "vexar";
    std::string password;
  };
  auto flags = std::make_shared<Flags>();
  CLI::App* cmd =
      app.add_subcommand("upgrade", "Upload a firmware package to a device and follow it through its reboot");
  cmd->add_option("--select", flags->ip, "Address of the device to upgrade, as listed (dotted IPv4)")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) {
            return platform::parseIpv4(text) ? std::string() : "not a dotted IPv4 address: " + text;
          },
          "IPV4", "IPv4"));
  cmd->add_option("--file", flags->file, "The firmware package")->required();
  cmd->add_option("--mode", flags->mode, "Search mode: old or new (default new)")->check(CLI::IsMember({"old", "new"}));
  cmd->add_option("--wait", flags->waitMs, "Milliseconds to collect search replies before selecting")
      ->check(CLI::Range(0, 600000));
  cmd->add_option("--user", flags->user, "Administrator account (default vexar)");
  cmd->add_option("--password", flags->password, "Administrator password");
  cmd->callback([flags, &exitCode] {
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
