#pragma once
// Answers WS-Discovery Probes (239.255.255.250:3702) for every ONVIF device of the fleet, each
// ProbeMatches sent from the device's own address.
#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include "sim/datagram_listener.h"
#include "sim/sim_service.h"

namespace sim {

class OnvifDiscoveryResponder : public ISimService {
 public:
  std::string name() const override { return "onvif-discovery"; }
  bool start(Fleet& fleet) override;
  void stop() override;
  ~OnvifDiscoveryResponder() override { stop(); }

 private:
  // `to`: the Probe's destination (a device's own address when sent by unicast).
  void answer(std::string_view request, platform::Endpoint from, uint32_t to);

  Fleet* fleet_ = nullptr;
  DatagramListener listener_;
  std::mt19937 random_{2024};
};

}  // namespace sim
