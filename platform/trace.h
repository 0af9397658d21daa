#pragma once
#include <functional>
#include <string_view>

namespace platform {

// Debugger output: written to stderr only when TELVANE_TRACE=1, so a user never sees it by chance.
void trace(std::string_view text);
bool traceEnabled();

// Tests see every trace text here, whether or not TELVANE_TRACE is set; an empty function ends it.
void setTraceObserver(std::function<void(std::string_view)> observer);

}  // namespace platform
