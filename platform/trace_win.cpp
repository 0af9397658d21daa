// Debugger output on Windows: every trace goes to the debugger (OutputDebugString, as the desktop
// tools of this field do), and to stderr as well when TELVANE_TRACE=1.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/trace.h"

namespace platform {

namespace {
std::mutex& traceLock() {
  static std::mutex lock;
  return lock;
}
std::function<void(std::string_view)>& observer() {
  static std::function<void(std::string_view)> o;
  return o;
}

// The debugger shows UTF-16; our texts are UTF-8.
void toDebugger(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  int n = ::MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
  if (n <= 0) return;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), n);
  ::OutputDebugStringW(wide.c_str());
}
}  // namespace

bool traceEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("TELVANE_TRACE");
    return v && std::strcmp(v, "1") == 0;
  }();
  return enabled;
}

void trace(std::string_view text) {
  std::lock_guard guard(traceLock());
  if (observer()) observer()(text);
  toDebugger(text);
  if (!traceEnabled()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

void setTraceObserver(std::function<void(std::string_view)> o) {
  std::lock_guard guard(traceLock());
  observer() = std::move(o);
}

}  // namespace platform
