// Test helper: started as "restart_probe OUT KIND args...", it writes "original|args" to OUT and
// starts a copy of itself (KIND "same": same arguments; "shell": none). The copy finds OUT
// already written and appends "copy|args". With no arguments at all the copy takes OUT from the
// environment.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/process_restart.h"

int main(int argc, char** argv) {
  const char* envOut = std::getenv("RESTART_PROBE_OUT");
  std::string out = argc > 1 ? argv[1] : (envOut ? envOut : "");
  if (out.empty()) return 2;
  std::ifstream existing(out);
  const bool isCopy = existing.good();
  std::string line = isCopy ? "copy" : "original";
  for (int i = isCopy ? (argc > 1 ? 3 : 1) : 3; i < argc; ++i) line += std::string("|") + argv[i];
  std::ofstream(out, std::ios::app) << line << "\n";
  if (isCopy) return 0;
  const std::string kind = argc > 2 ? argv[2] : "same";
  setenv("RESTART_PROBE_OUT", out.c_str(), 1);
  bool started = platform::startNewCopy(kind == "shell" ? platform::RestartKind::WithoutArguments
                                                        : platform::RestartKind::SameArguments);
  return started ? 0 : 1;
}
