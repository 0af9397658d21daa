#include "pellora/path_directories.h"

#include <sys/stat.h>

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
  for (const std::string& directory : directoriesOf(path)) ::mkdir(directory.c_str(), 0777);
}

}  // namespace pellora
