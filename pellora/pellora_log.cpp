/*
 * Formats diagnostic lines as a "[operation:site]" prefix plus a printf-style message in a
 * 1024-byte buffer; formatLogLine returns the line, and logLine sends it to the platform trace.
 */
#include "pellora/pellora_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/trace.h"

namespace pellora {

namespace {

__attribute__((format(printf, 3, 0)))
std::string formatV(const char* operation, int site, const char* format, va_list args) {
  char buffer[kLogBufferSize] = {};
  int used = std::snprintf(buffer, sizeof buffer, "[%s:%d]", operation ? operation : "", site);
  if (used < 0) return {};
  // The message is appended only when the prefix leaves room; with "Login" and site 12, used is 10
  // and vsnprintf gets the remaining 1014 bytes.
  if (static_cast<size_t>(used) < sizeof buffer - 1 && format) {
    // vsnprintf truncates and always terminates, which keeps the line within 1023 characters.
    std::vsnprintf(buffer + used, sizeof buffer - static_cast<size_t>(used), format, args);
  }
  return std::string(buffer);
}

}  // namespace

std::string formatLogLine(const char* operation, int site, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = formatV(operation, site, format, args);
  va_end(args);
  return line;
}

void logLine(const char* operation, int site, const char* format, ...) {
  // Skipping formatting while tracing is off avoids building lines nobody reads.
  if (!platform::traceEnabled()) return;
  va_list args;
  va_start(args, format);
  std::string line = formatV(operation, site, format, args);
  va_end(args);
  platform::trace(line);
}

}  // namespace pellora
