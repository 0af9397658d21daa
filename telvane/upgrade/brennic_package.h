#pragma once
// Whether a Brennic firmware package fits the device, judged by the package's file name against
// the device's firmware version text.
#include <string>
#include <string_view>

namespace telvane {

// The file name without directories and without its last extension. Directories end at the last
// backslash, or, when there is none, at the last slash.
std::string packageBaseName(std::string_view path);

// Base name "A_B_...": A must start the version text after its first "+" (the whole version when
// it has none) and B must start the version text. Missing parts are empty and fit anything.
// Texts are UTF-8.
bool brennicPackageFits(std::string_view packagePath, std::string_view firmwareVersion);

}  // namespace telvane
