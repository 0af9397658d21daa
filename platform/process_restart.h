#pragma once
// Starting a new copy of the running program, as the search-mode change does: either with the
// same command line or without any argument (the way a desktop shell opens a program). The old
// process decides itself how to end afterwards.
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class RestartKind { SameArguments, WithoutArguments };

// This process's command line (argv[0] first), read from /proc/self/cmdline.
std::vector<std::string> ownCommandLine();

// When set, the hook is called instead of starting a process, with the executable path and the
// argument vector that would have been used; its result is returned. Tests intercept restarts
// with it. An empty function restores the real behaviour.
using RestartHook =
    std::function<bool(RestartKind kind, const std::string& executable, const std::vector<std::string>& argv)>;
void setRestartHook(RestartHook hook);

// Starts the running executable again; true when the new process was created. The new process
// gets this process's environment and current directory and does not inherit open descriptors
// beyond the standard three.
bool startNewCopy(RestartKind kind);

}  // namespace platform
