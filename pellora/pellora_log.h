#pragma once
// Pellora's diagnostic lines: "[operation:site]" and the message, at most 1023 characters, to the
// debugger output (the platform trace). Never to a file.
#include <cstddef>
#include <string>

namespace pellora {

inline constexpr size_t kLogBufferSize = 1024;

// Formats the line as it will be written; exposed for tests.
std::string formatLogLine(const char* operation, int site, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void logLine(const char* operation, int site, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace pellora
