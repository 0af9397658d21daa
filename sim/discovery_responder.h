#pragma once
// Answers the UDP discovery requests on port 6789 for every device of the fleet.
#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include "sim/datagram_listener.h"
#include "sim/sim_service.h"

namespace sim {

// Reply images, byte-exact; exposed for the simulator's own tests.
std::vector<uint8_t> buildOldReply(const SimDevice& d);
std::vector<uint8_t> buildProbeReply(const SimDevice& d);
std::vector<uint8_t> buildParamReply(const SimDevice& d);

class DiscoveryResponder : public ISimService {
 public:
  std::string name() const override { return "discovery"; }
  bool start(Fleet& fleet) override;
  void stop() override;
  ~DiscoveryResponder() override { stop(); }

 private:
  // `to`: the request's destination. A request sent to one device's own address is answered by
  // that device alone, as a real device answers only for itself; a broadcast by every device.
  void answer(const uint8_t* request, size_t length, platform::Endpoint from, uint32_t to);
  std::vector<uint8_t> shape(std::vector<uint8_t> reply, const Misbehaviour& m) const;

  Fleet* fleet_ = nullptr;
  DatagramListener listener_;
  std::mt19937 random_{12345};
};

}  // namespace sim
