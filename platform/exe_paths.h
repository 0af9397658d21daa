#pragma once
// Where the running program lives: the settings file and the skin images sit beside it.
#include <string>

namespace platform {

// Full path of the running executable (from /proc/self/exe); empty when it cannot be read.
std::string exePath();

// The executable's directory, ending with a separator ("/opt/telvane/bin/"). When the path
// cannot be read, the current directory ("./").
std::string exeDirectory();

}  // namespace platform
