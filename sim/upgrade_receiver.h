#pragma once
// The device side of the TCP upgrade command, served on the device's HTTP port: a connection that
// opens with the upgrade command is handed here instead of to the web pages. The package is
// received (after a 4-byte length for the length-prefixed device types), its SHA-256 logged and
// optionally kept, the scripted final reply sent; then the device "flashes" (its progress page
// counts from now) and reboots: the side's interface goes down for the scripted time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/udp_socket.h"
#include "sim/sim_device.h"

namespace sim {

inline constexpr char kUpgradeCommandStart[] = "CMD:UPGRADE";

enum class FirstBytes { UpgradeCommand, Other, Closed };

// Waits for a new connection's first bytes without taking them: an upgrade command, anything
// else, or nothing within `idleLimit` (or the peer closed, or `stopping` was set).
FirstBytes peekFirstBytes(platform::SocketHandle s, const std::atomic<bool>& stopping,
                          std::chrono::milliseconds idleLimit);

// The length announced by "CMD:UPGRADE MCTP/1.0 CS\n@<length>@\nEND\n"; nullopt when malformed.
std::optional<uint32_t> announcedLength(const std::string& command);

// Device types that expect the 4-byte length before the package.
inline bool expectsLengthPrefix(int32_t type) { return (type >= 200 && type <= 299) || (type >= 700 && type <= 799); }

class UpgradeReceiver {
 public:
  void start(const Fleet& fleet);
  // Ends transfers in progress, cuts a reboot short and brings the interface back up.
  void stop();
  ~UpgradeReceiver() { stop(); }

  // Serves one upgrade connection to `device` (null: nobody has that address and port).
  void serve(platform::SocketHandle s, const SimDevice* device);
  // When the device's last upload ended (its flashing began), if it had one.
  std::optional<std::chrono::steady_clock::time_point> flashingSince(uint32_t address);

 private:
  void scheduleReboot(const SimDevice& device);
  void reboot(std::string device, int afterMs, int downMs);
  bool pause(int milliseconds);

  std::string interfaceName_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::condition_variable wake_;
  std::map<uint32_t, std::chrono::steady_clock::time_point> flashingSince_;
  std::mutex threadLock_;  // guards rebootThread_ between the web workers and stop()
  std::thread rebootThread_;
  bool rebooting_ = false;
  uint64_t uploads_ = 0;
};

}  // namespace sim
