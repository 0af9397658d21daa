/*
 * Moves a simulated device to new network settings. Under the fleet lock, the interface address is
 * swapped first with the ip command, then the changed fields are written to the device record and
 * the event text is built. Only after the lock is released are the event line written and each
 * change listener called with the device index, so listeners run without the lock held.
 */
#include "sim/network_change.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/ipv4.h"
#include "sim/sim_service.h"

namespace sim {

namespace {

bool runIp(const std::string& command) {
  std::string line = "ip " + command + " 2>/dev/null";
  return std::system(line.c_str()) == 0;
}

// Deleting an interface's primary address also deletes every secondary address of its subnet
// (the rest of the fleet) unless the kernel promotes a secondary in its place.
void promoteSecondaries(const std::string& interfaceName) {
  // Writing 1 turns on secondary promotion for this interface. If the file cannot be opened,
  // nothing is written and the change goes on anyway.
  if (FILE* f = std::fopen(("/proc/sys/net/ipv4/conf/" + interfaceName + "/promote_secondaries").c_str(), "w")) {
    std::fputs("1", f);
    std::fclose(f);
  }
}

}  // namespace

bool applyNetworkChange(Fleet& fleet, size_t index, const NetworkChange& change, const std::string& via) {
  std::string event;
  {
    std::unique_lock guard(*fleet.lock);
    if (index >= fleet.devices.size()) return false;
    SimDevice& d = fleet.devices[index];
    uint32_t oldAddress = d.address;
    // The interface is touched only when the address really changes and the fleet names an
    // interface. Otherwise only the record changes.
    if (change.address && *change.address != oldAddress && !fleet.interfaceName.empty()) {
      const std::string dev = " dev " + fleet.interfaceName;
      promoteSecondaries(fleet.interfaceName);
      // The new address is added before the old one is deleted. If adding fails, the function
      // returns false with the record unchanged.
      if (!runIp("address replace " + platform::formatIpv4(*change.address) + "/" + std::to_string(fleet.prefixLength) +
                 dev))
        return false;
      // Two devices can share one address. The old address stays on the interface while any other
      // device still has it; a failed delete is not reported.
      bool shared = false;
      for (size_t i = 0; i < fleet.devices.size(); ++i)
        if (i != index && fleet.devices[i].address == oldAddress) shared = true;
      if (!shared)
        runIp("address del " + platform::formatIpv4(oldAddress) + "/" + std::to_string(fleet.prefixLength) + dev);
    }
    if (change.address) d.address = *change.address;
    if (change.mask) d.mask = *change.mask;
    if (change.gateway) d.gateway = *change.gateway;
    if (change.dns) d.dns = *change.dns;
    if (change.dhcp) d.dhcp = *change.dhcp;
    if (change.httpPort) d.httpPort = *change.httpPort;
    if (change.rtspPort) d.rtspPort = *change.rtspPort;
    if (change.onvifPort) d.onvifPort = *change.onvifPort;
    event = "network-changed via=" + via + " old=" + platform::formatIpv4(oldAddress) +
            " ip=" + platform::formatIpv4(d.address) + " mask=" + platform::formatIpv4(d.mask) +
            " gateway=" + platform::formatIpv4(d.gateway) + " dns=" + platform::formatIpv4(d.dns) +
            " dhcp=" + (d.dhcp ? "1" : "0") + " http=" + std::to_string(d.httpPort) +
            " rtsp=" + std::to_string(d.rtspPort) + " mac=" + d.formattedMac() +
            " onvif=" + std::to_string(d.onvifPort);
  }
  emitEvent(event);
  for (auto& listener : fleet.changeListeners) listener(index);
  return true;
}

}  // namespace sim
