#pragma once
// Creates the directories a file path names before its last component, so that a snapshot or a
// recording can be written into a folder that does not exist yet.
#include <string>
#include <vector>

namespace pellora {

// The directories of `path` in the order they are created: the text before every '\' or '/'
// that is neither the first character nor preceded by ':' ("D:\rec\cam1\a.mp4" gives "D:\rec"
// and "D:\rec\cam1").
std::vector<std::string> directoriesOf(const std::string& path);
// Creates them; failures (such as an existing directory) are ignored.
void createPathDirectories(const char* path);

}  // namespace pellora
