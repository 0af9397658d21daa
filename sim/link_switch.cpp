/*
 * Takes the fleet's network interface down and back up by running the ip command. down() records
 * the interface's non-kernel routes before the link drops, and up() replays them, so up() restores
 * routes only after a down() has filled the list. Both refuse a name that fails safeName, and then
 * no command runs.
 */
#include "sim/link_switch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// Interface names come from the fleet file; keep them to what a name may hold before they reach
// a command line.
bool safeName(const std::string& name) {
  if (name.empty() || name.size() > 15) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
  return true;
}

bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

}  // namespace

bool LinkSwitch::down() {
  if (!safeName(interface_)) return false;
  savedRoutes_.clear();
  if (FILE* p = ::popen(("ip -4 route show dev " + interface_ + " 2>/dev/null").c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      std::string route(line);
      while (!route.empty() && (route.back() == '\n' || route.back() == ' ')) route.pop_back();
      // Kernel prefix routes return with the address by themselves, so only the others are kept.
      // Each kept line is replayed with "dev" and the interface appended, because "route show dev"
      // leaves the device out of its lines.
      if (!route.empty() && route.find("proto kernel") == std::string::npos) savedRoutes_.push_back(route);
    }
    ::pclose(p);
  }
  down_ = run("ip link set " + interface_ + " down");
  return down_;
}

bool LinkSwitch::up() {
  if (!safeName(interface_)) return false;
  bool ok = run("ip link set " + interface_ + " up");
  for (const std::string& route : savedRoutes_) run("ip route replace " + route + " dev " + interface_);
  down_ = !ok;
  return ok;
}

}  // namespace sim
