#pragma once
// Where the window keeps its settings ("Account.ini") and its profile ("Telvane.ini").
//
// Beside the executable, as the program always did, when that folder is writable: an unpacked
// copy keeps its settings with it. An installed program (/usr/bin) cannot write there, so each user
// gets a folder of their own under the XDG configuration directory; otherwise a change of search
// mode would be lost at the restart that applies it.
#include <string>

namespace telvane {

// The folder for the settings files, ending with a separator. `exeDirectory` ends with one;
// `xdgConfigHome` and `home` are the environment's values (null or empty when unset). An empty
// result means there is nowhere to keep them (no writable folder beside the executable and no
// home); the caller then stays with the executable's folder.
std::string settingsDirectoryFor(const std::string& exeDirectory, bool exeDirectoryWritable, const char* xdgConfigHome,
                                 const char* home);

// settingsDirectoryFor() for this process, with the per-user folder created when it is chosen.
std::string settingsDirectory();

}  // namespace telvane
