#pragma once
// The device side of Quillet's protocol (outside/quillet/PROTOCOL.md) for devices with
// "quillet" on: login with the device's Quillet credentials, its network settings (a change moves
// the device), package uploads kept in memory and logged with their SHA-256, and the scripted
// writing progress and outcome.
#include "sim/device_tcp_service.h"

namespace sim {

class QuilletDeviceServer : public DeviceTcpService {
 public:
  std::string name() const override { return "quillet"; }
  ~QuilletDeviceServer() override { stop(); }

 protected:
  std::optional<uint16_t> servicePort(const SimDevice& d) const override;
  void serve(platform::SocketHandle s, size_t deviceIndex) override;
};

}  // namespace sim
