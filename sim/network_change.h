#pragma once
// A simulated device accepting new network settings, whatever protocol carried them (the UDP
// change commands, an ONVIF Set, a Quillet change): it moves to its new address on the fleet's
// interface and answers there from then on.
#include <cstdint>
#include <optional>
#include <string>

#include "sim/sim_device.h"

namespace sim {

// Only the settings present change.
struct NetworkChange {
  std::optional<uint32_t> address;
  std::optional<uint32_t> mask;
  std::optional<uint32_t> gateway;
  std::optional<uint32_t> dns;
  std::optional<bool> dhcp;
  std::optional<uint32_t> httpPort;
  std::optional<uint32_t> rtspPort;
  std::optional<uint32_t> onvifPort;  // the ONVIF device service (its HTTP port)
};

// Applies the change to device `index`: the fleet's interface gets the new address (and loses
// the old one when no other device uses it), the device record changes under the fleet's lock,
// an "event network-changed ..." line names the protocol (`via`) and the new values, and the
// change listeners run. Returns false (nothing changed) for an unknown index or when the
// address cannot be added.
bool applyNetworkChange(Fleet& fleet, size_t index, const NetworkChange& change, const std::string& via);

}  // namespace sim
