#pragma once
#include <CLI/CLI.hpp>

namespace telvane::cli {

// `telvane-cli upgrade --select IP --file PACKAGE [--mode old|new] [--wait MS] [--user U]
// [--password W]`: searches, selects the row of IP as a click would and runs the panel's Upgrade.
// Message box texts go to stdout, progress to stderr. Sets exitCode: 0 success ending, 1 any
// failure, 3 no row with that address.
//
// `upgrade --batch --select IP[,IP...]|all --file PACKAGE [--parallel N] [--json] ...`: the same
// package to every selected device, at most N at once (default 4); one line per device when it
// ends, a summary line, progress on stderr. Exit 0 only when every device succeeded, 3 when a named
// address is not listed (nothing is upgraded then).
void addUpgradeCommand(CLI::App& app, int& exitCode);

inline constexpr int kUpgradeExitFailed = 1;
inline constexpr int kUpgradeExitNoSuchDevice = 3;

}  // namespace telvane::cli
