#pragma once
// One UDP socket read on a thread of its own, each datagram handed to a handler, with a reply
// scheduler on the same socket for answers that go out later. Shared by the responders.
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <thread>

#include "sim/reply_scheduler.h"

namespace sim {

class DatagramListener {
 public:
  // `to` is the address the datagram was sent to: a device's own address for a unicast request,
  // a broadcast or group address otherwise (0 when the system did not say).
  using Handler = std::function<void(std::span<const uint8_t> datagram, platform::Endpoint from, uint32_t to)>;

  ~DatagramListener() { stop(); }
  // Takes the socket over (closed by stop()). The handler runs on the listener's thread.
  void start(platform::SocketHandle socket, size_t bufferSize, Handler handler);
  void stop();
  ReplyScheduler& scheduler() { return *scheduler_; }

 private:
  platform::SocketHandle socket_ = platform::kInvalidSocket;
  std::unique_ptr<ReplyScheduler> scheduler_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace sim
