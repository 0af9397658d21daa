#pragma once
// The fleet file keys that script a device's TCP upgrade and reboot (see sim/README.md).
#include <nlohmann/json.hpp>
#include <string>

#include "sim/sim_device.h"

namespace sim {

bool applyUpgradeKeys(const nlohmann::json& j, UpgradeBehaviour& u, std::string& error);

}  // namespace sim
