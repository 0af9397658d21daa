#pragma once
#include <CLI/CLI.hpp>

namespace telvane::cli {

// `telvane-cli check-login --ip A --port P --user U --password W [--model M]`: asks the device's
// web interface whether it accepts the credentials. Prints "accepted" (exit 0) or "refused"
// (exit 1); bad arguments are parse errors (exit 2).
void addCheckLoginCommand(CLI::App& app, int& exitCode);

}  // namespace telvane::cli
