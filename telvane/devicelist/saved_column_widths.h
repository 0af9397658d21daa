#pragma once
// Column widths a user may have saved for a list control: a profile value of bytes, an int32
// count N followed by N int32 widths (little-endian), written as two hexadecimal digits per byte.
// Nothing in the program writes it; the list only reads it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvane {

inline constexpr std::string_view kListWidthsSection = "ListCtrls";

// The widths held by the value, or nothing when the text is not a whole, consistent value.
std::optional<std::vector<int>> parseSavedColumnWidths(std::string_view hexText);

// The value for `widths` in the same form, for tools and tests that prepare a profile.
std::string formatSavedColumnWidths(const std::vector<int>& widths);

// Reads entry `controlId` (decimal) of section "ListCtrls" from the profile file.
std::optional<std::vector<int>> readSavedColumnWidths(const std::string& profileFile, int controlId);

}  // namespace telvane
