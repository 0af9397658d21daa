#pragma once
// The device side of Brennic's protocol (outside/brennic/PROTOCOL.md) for devices with "brennic"
// on: a challenge and login proof checked against the device's Brennic credentials, its
// description, and package updates kept in memory and logged with their SHA-256, with the
// scripted outcome.
#include "sim/device_tcp_service.h"

namespace sim {

class BrennicDeviceServer : public DeviceTcpService {
 public:
  std::string name() const override { return "brennic"; }
  ~BrennicDeviceServer() override { stop(); }

 protected:
  std::optional<uint16_t> servicePort(const SimDevice& d) const override;
  void serve(platform::SocketHandle s, size_t deviceIndex) override;
};

}  // namespace sim
