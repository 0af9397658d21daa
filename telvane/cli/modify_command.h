#pragma once
#include <CLI/CLI.hpp>

namespace telvane::cli {

// `telvane-cli modify --select CURRENT_IP [--mode old|new] [--wait MS] [--no-onvif] [--ip A]
// [--mask M] [--gateway G] [--dns D] [--dhcp on|off] [--http-port P] [--rtsp-port P] [--user U]
// [--password W] [--yes]`. Sets exitCode when the subcommand ran.
void addModifyCommand(CLI::App& app, int& exitCode);

}  // namespace telvane::cli
