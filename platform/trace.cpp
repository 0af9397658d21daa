/*
 * Collects trace texts for the whole process. `trace` hands each text first to the observer
 * installed by `setTraceObserver`, then writes it to stderr only when TELVANE_TRACE is exactly
 * "1", adding a newline if the text lacks one. One mutex guards both functions, so an observer is
 * never swapped while it is being called and stderr lines from different threads never interleave.
 */
#include "platform/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
}  // namespace

bool traceEnabled() {
  // Read once, on the first call; a later change to the environment has no effect, and only the
  // exact value "1" turns tracing on.
  static const bool enabled = [] {
    const char* v = std::getenv("TELVANE_TRACE");
    return v && std::strcmp(v, "1") == 0;
  }();
  return enabled;
}

void trace(std::string_view text) {
  std::lock_guard guard(traceLock());
  // The observer runs with the lock held, so it must not call `trace` or `setTraceObserver`: that
  // would lock the same non-recursive mutex a second time.
  if (observer()) observer()(text);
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
