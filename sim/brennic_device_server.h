#pragma once
// The device side of Brennic's protocol (outside/brennic/PROTOCOL.md) for devices with "brennic"
// on: a challenge and login proof checked against the device's Brennic credentials, its
// description, and package updates kept in memory and logged with their SHA-256, with the
// scripted outcome.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/device_tcp_service.h"

namespace sim {

class BrennicDeviceServer : public DeviceTcpService {
 public:
  static constexpr uint32_t kMaxPackage = 64u * 1024 * 1024;

  std::string name() const override { return "brennic"; }
  ~BrennicDeviceServer() override { stop(); }
  // The last package a device installed (empty when none).
  std::vector<uint8_t> package(size_t deviceIndex);

 protected:
  std::optional<uint16_t> servicePort(const SimDevice& d) const override;
  void serve(platform::SocketHandle s, size_t deviceIndex) override;

 private:
  std::mutex packagesLock_;
  std::map<size_t, std::vector<uint8_t>> packages_;
};

}  // namespace sim
