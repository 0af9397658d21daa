#pragma once
// HTTP server of the ONVIF device service (POST /onvif/device_service) for every ONVIF device of
// the fleet. One listening socket per port on all addresses; the connection's local address picks
// the device.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/sim_service.h"

namespace sim {

class OnvifSoapServer : public ISimService {
 public:
  std::string name() const override { return "onvif-soap"; }
  bool start(const Fleet& fleet) override;
  void stop() override;
  ~OnvifSoapServer() override { stop(); }

  // For tests that bind to loopback: the port actually listened on for a configured port
  // (differs when the configured port is 0).
  uint16_t boundPort(uint32_t configuredPort) const;

 private:
  void acceptLoop();
  void workerLoop();
  void serve(int connection);

  std::map<uint32_t, const SimDevice*> byAddress_;
  std::map<uint32_t, int> listeners_;        // configured port -> socket
  std::map<uint32_t, uint16_t> boundPorts_;  // configured port -> real port
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::vector<std::thread> workers_;
  std::mutex queueLock_;
  std::condition_variable queueWake_;
  std::deque<int> queue_;
};

}  // namespace sim
