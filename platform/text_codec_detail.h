#pragma once
// For the text sources of this folder only.
#include <string>

namespace platform::detail {

// The device code page when neither TELVANE_CODEPAGE nor a locale variable names one: CP1252 on
// POSIX systems, the system's ANSI code page on Windows.
std::string codePageWithoutLocale();

}  // namespace platform::detail
