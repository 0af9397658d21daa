/*
 * Reads the executable's path from the /proc/self/exe link and cuts the directory from it.
 */
#include "platform/exe_paths.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string exePath() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero; the returned length n bounds the string instead.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string exeDirectory() {
  std::string path = exePath();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

}  // namespace platform
