#pragma once
#include <string>

#include "sim/sim_device.h"

namespace sim {

// Adds every device address of the fleet to its interface (ip -batch, quick for thousands).
// Addresses already present are kept. Returns false with a message on stderr on failure.
bool addDeviceAddresses(const Fleet& fleet);

}  // namespace sim
