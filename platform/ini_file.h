#pragma once
// Private-profile (INI) files with the semantics the Windows tools of this field rely on: section
// and key names match without regard to case, a missing file or key gives the caller's default,
// and a write creates the file (and the section and key) when they do not exist yet.
#include <string>
#include <string_view>

namespace platform {

// The key's value read as a decimal integer (leading blanks and a sign allowed, reading stops at
// the first other character, no digits give 0); `defaultValue` when the file, section or key is
// missing.
int readProfileInt(const std::string& file, std::string_view section, std::string_view key, int defaultValue);

// The key's value with surrounding blanks removed; `defaultValue` when it is missing.
std::string readProfileString(const std::string& file, std::string_view section, std::string_view key,
                              std::string_view defaultValue);

// Sets the key's value, keeping every other line of the file as it was. Returns false when the
// file cannot be written.
bool writeProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace platform
