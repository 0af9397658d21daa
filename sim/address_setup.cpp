/*
 * Adds every simulated device address to the fleet's interface in a single ip batch. Each device
 * becomes one "address replace" line written into a pipe to ip, and ip's exit status decides
 * success.
 */
#include "sim/address_setup.h"

#include <cstdio>

#include "platform/ipv4.h"

namespace sim {

bool addDeviceAddresses(const Fleet& fleet) {
  if (fleet.interfaceName.empty() || fleet.devices.empty()) return true;
  // With -force, ip keeps going past a failing line. "replace" leaves an address that is already
  // present in place.
  FILE* batch = ::popen("ip -force -batch - 2>/dev/null", "w");
  if (!batch) {
    std::fprintf(stderr, "telvane-devsim: cannot run ip to add the device addresses\n");
    return false;
  }
  for (const SimDevice& d : fleet.devices)
    std::fprintf(batch, "address replace %s/%d dev %s\n", platform::formatIpv4(d.address).c_str(), fleet.prefixLength,
                 fleet.interfaceName.c_str());
  int rc = ::pclose(batch);
  if (rc != 0) {
    std::fprintf(stderr, "telvane-devsim: adding addresses to %s failed\n", fleet.interfaceName.c_str());
    return false;
  }
  return true;
}

}  // namespace sim
