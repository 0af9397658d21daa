#pragma once
// A TCP service that some devices of the fleet offer on a port of their own (the device
// libraries' protocols). Each device listens on its own address, so several simulator processes
// in one side can share the port, and a device that moves gets a listener at its new address.
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/tcp_socket.h"
#include "sim/sim_service.h"

namespace sim {

class DeviceTcpService : public ISimService {
 public:
  static constexpr size_t kMaxConnections = 64;

  bool start(Fleet& fleet) override;
  void stop() override;

 protected:
  // The port the device serves on, nullopt when it does not offer the service.
  virtual std::optional<uint16_t> servicePort(const SimDevice& d) const = 0;
  // Runs one connection on its own thread until it ends; the socket is closed afterwards.
  virtual void serve(platform::SocketHandle s, size_t deviceIndex) = 0;

  Fleet* fleet_ = nullptr;
  std::atomic<bool> stopping_{false};

 private:
  using Place = std::pair<uint32_t, uint16_t>;  // address, port
  bool reconcile();
  void acceptLoop();
  void reapFinished();

  struct Connection {
    platform::SocketHandle socket;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  std::mutex lock_;
  std::map<Place, platform::SocketHandle> listeners_;
  std::list<Connection> connections_;
  std::thread acceptThread_;
};

}  // namespace sim
