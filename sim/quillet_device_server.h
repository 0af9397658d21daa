#pragma once
// The device side of Quillet's protocol (outside/quillet/PROTOCOL.md) for devices with
// "quillet" on: login with the device's Quillet credentials, its network settings (a change moves
// the device), package uploads kept in memory and logged with their SHA-256, and the scripted
// writing progress and outcome.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/device_tcp_service.h"

namespace sim {

class QuilletDeviceServer : public DeviceTcpService {
 public:
  static constexpr uint32_t kMaxPackage = 64u * 1024 * 1024;

  std::string name() const override { return "quillet"; }
  ~QuilletDeviceServer() override { stop(); }
  // The last package a device received completely (empty when none).
  std::vector<uint8_t> package(size_t deviceIndex);

 protected:
  std::optional<uint16_t> servicePort(const SimDevice& d) const override;
  void serve(platform::SocketHandle s, size_t deviceIndex) override;

 private:
  std::mutex packagesLock_;
  std::map<size_t, std::vector<uint8_t>> packages_;
};

}  // namespace sim
