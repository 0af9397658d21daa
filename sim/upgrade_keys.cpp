/*
 * Copies each upgrade key present in a fleet-file device object into its UpgradeBehaviour, leaves
 * absent keys at their current values, and refuses negative reboot times.
 */
#include "sim/upgrade_keys.h"

namespace sim {

bool applyUpgradeKeys(const nlohmann::json& j, UpgradeBehaviour& u, std::string& error) {
  if (j.contains("upgrade_first_reply")) u.firstReply = j["upgrade_first_reply"].get<std::string>();
  // upgrade_result 3 becomes the reply "@3@\n"; an upgrade_final_reply read on the next line
  // replaces it.
  if (j.contains("upgrade_result")) u.finalReply = "@" + std::to_string(j["upgrade_result"].get<int>()) + "@\n";
  if (j.contains("upgrade_final_reply")) u.finalReply = j["upgrade_final_reply"].get<std::string>();
  if (j.contains("reboot_after_ms")) u.rebootAfterMs = j["reboot_after_ms"].get<int>();
  if (j.contains("reboot_ms")) u.rebootMs = j["reboot_ms"].get<int>();
  if (j.contains("upgrade_store")) u.storeDirectory = j["upgrade_store"].get<std::string>();
  if (u.rebootAfterMs < 0 || u.rebootMs < 0) {
    error = "reboot_after_ms and reboot_ms cannot be negative";
    return false;
  }
  return true;
}

}  // namespace sim
