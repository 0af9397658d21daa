#include "telvane/app/settings_location.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/exe_paths.h"

namespace telvane {

namespace {
bool set(const char* value) { return value != nullptr && *value != '\0'; }
}  // namespace

std::string settingsDirectoryFor(const std::string& exeDirectory, bool exeDirectoryWritable, const char* xdgConfigHome,
                                 const char* home) {
  if (exeDirectoryWritable) return exeDirectory;
  // The XDG base directory rules: only an absolute XDG_CONFIG_HOME counts.
  if (set(xdgConfigHome) && xdgConfigHome[0] == '/') return std::string(xdgConfigHome) + "/telvane/";
  if (set(home)) return std::string(home) + "/.config/telvane/";
  return {};
}

std::string settingsDirectory() {
  const std::string exeDirectory = platform::exeDirectory();
  const bool writable = ::access(exeDirectory.c_str(), W_OK) == 0;
  std::string chosen =
      settingsDirectoryFor(exeDirectory, writable, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (chosen.empty() || chosen == exeDirectory) return exeDirectory;
  std::error_code error;
  std::filesystem::create_directories(chosen, error);
  // A folder that cannot be made leaves the program as it was: reading works, writing fails.
  return error ? exeDirectory : chosen;
}

}  // namespace telvane
