#pragma once
// A TCP service that some devices of the fleet offer on a port of their own (the device
// libraries' protocols). Each device listens on its own address, so several simulator processes
// in one side can share the port, and a device that moves gets a listener at its new address.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "outside/devlink/frame_split.h"
#include "platform/tcp_socket.h"
#include "sim/sim_service.h"

namespace sim {

class DeviceTcpService : public ISimService {
 public:
  static constexpr size_t kMaxConnections = 64;
  static constexpr uint32_t kMaxPackage = 64u * 1024 * 1024;

  bool start(Fleet& fleet) override;
  void stop() override;
  // The last package a device kept (empty when none).
  std::vector<uint8_t> package(size_t deviceIndex);

 protected:
  using Clock = std::chrono::steady_clock;

  // What a connection does with what it hears; each returns false when the connection must end.
  struct ConnectionHandlers {
    std::function<bool(std::span<const uint8_t>)> received;
    // Work of the device's own (scripted reports), called after every wait; may be empty.
    std::function<bool()> tick = {};
    // When the tick has work due next, nullopt when none; may be empty.
    std::function<std::optional<Clock::time_point>()> nextTick = {};
  };

  // The port the device serves on, nullopt when it does not offer the service.
  virtual std::optional<uint16_t> servicePort(const SimDevice& d) const = 0;
  // Runs one connection on its own thread until it ends; the socket is closed afterwards.
  virtual void serve(platform::SocketHandle s, size_t deviceIndex) = 0;
  // Reads the connection until the peer leaves, stays silent for a minute, a handler ends it or
  // the service stops.
  void runConnection(platform::SocketHandle s, const ConnectionHandlers& handlers);
  void keepPackage(size_t deviceIndex, std::vector<uint8_t> bytes);
  // Hands the frames `bytes` complete to `handle` until it ends the connection (false); a
  // malformed stream ends it too, logged as "<service>-malformed device=<address>".
  template <typename Frame, typename Reader, typename Handle>
  bool takeFrames(Reader& reader, std::span<const uint8_t> bytes, Handle handle, const std::string& device) {
    reader.append(bytes);
    Frame f;
    devlink::Decoded d;
    while ((d = reader.next(f)) == devlink::Decoded::Frame)
      if (!handle(f)) return false;
    if (d == devlink::Decoded::Malformed) {
      emitEvent(name() + "-malformed device=" + device);
      return false;
    }
    return true;
  }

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

  std::mutex packagesLock_;
  std::map<size_t, std::vector<uint8_t>> packages_;
};

}  // namespace sim
