#pragma once
#include <string_view>

namespace platform {

// Debugger output: written to stderr only when TELVANE_TRACE=1, so a user never sees it by chance.
void trace(std::string_view text);
bool traceEnabled();

}  // namespace platform
