#pragma once
#include <CLI/CLI.hpp>

namespace telvane::cli {

// `telvane-cli search [--mode old|new] [--wait MS] [--json | --csv] [--no-onvif]
// [--onvif-all-interfaces]`. Sets exitCode when the subcommand ran.
void addSearchCommand(CLI::App& app, int& exitCode);

}  // namespace telvane::cli
