#include "pellora/path_directories.h"

#include <filesystem>
#include <system_error>

namespace pellora {

std::vector<std::string> directoriesOf(const std::string& path) {
  std::vector<std::string> out;
  for (size_t i = 1; i < path.size(); ++i) {
    if ((path[i] == '\\' || path[i] == '/') && path[i - 1] != ':') out.push_back(path.substr(0, i));
  }
  return out;
}

void createPathDirectories(const char* path) {
  if (!path) return;
  std::error_code ignored;  // a directory that exists already, or cannot be made, is left to the writer
  for (const std::string& directory : directoriesOf(path)) std::filesystem::create_directory(directory, ignored);
}

}  // namespace pellora
