#pragma once
// Takes a network interface down and back up the way a rebooting device drops off its link:
// nothing it owns answers meanwhile. Routes that are not the kernel's own prefix routes are
// dropped by the kernel on the way down; they are noted first and put back on the way up.
#include <string>
#include <vector>

namespace sim {

class LinkSwitch {
 public:
  explicit LinkSwitch(std::string interfaceName) : interface_(std::move(interfaceName)) {}
  bool down();
  bool up();
  bool isDown() const { return down_; }

 private:
  std::string interface_;
  std::vector<std::string> savedRoutes_;
  bool down_ = false;
};

}  // namespace sim
