/*
 * Formats device MACs and looks devices up in the fleet under its shared lock.
 */
#include "sim/sim_device.h"

#include <cstdio>

namespace sim {

std::string SimDevice::formattedMac() const {
  // Six two-digit uppercase hex pairs and five colons, 17 characters plus the terminator.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

std::optional<size_t> Fleet::indexOf(uint32_t address) const {
  std::shared_lock guard(*lock);
  // Returns the lowest index when several devices share the address.
  for (size_t i = 0; i < devices.size(); ++i)
    if (devices[i].address == address) return i;
  return std::nullopt;
}

std::optional<size_t> Fleet::indexOf(uint32_t address, uint32_t httpPort) const {
  std::shared_lock guard(*lock);
  for (size_t i = 0; i < devices.size(); ++i)
    if (devices[i].address == address && devices[i].httpPort == httpPort) return i;
  return std::nullopt;
}

bool isDeviceAddress(const Fleet& fleet, uint32_t address) {
  // Address 0 never counts, even for a device whose address is left at 0.
  if (address == 0) return false;
  for (const SimDevice& d : fleet.devices)
    if (d.address == address) return true;
  return false;
}

SimDevice Fleet::copyOf(size_t index) const {
  std::shared_lock guard(*lock);
  // at() throws std::out_of_range for a bad index; the copy lets the caller read it without the
  // lock.
  return devices.at(index);
}

}  // namespace sim
