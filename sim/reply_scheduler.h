#pragma once
// Sends datagrams at given times from a chosen local source address, so that one socket can
// answer for thousands of simulated devices with delays and jitter.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/udp_socket.h"

namespace sim {

class ReplyScheduler {
 public:
  explicit ReplyScheduler(platform::SocketHandle socket);
  ~ReplyScheduler();
  // `afterSend`, when given, runs on the scheduler's thread once the datagram went out (a device
  // that answers from its old address and then moves).
  void schedule(std::chrono::steady_clock::time_point when, uint32_t source, platform::Endpoint to,
                std::vector<uint8_t> data, std::function<void()> afterSend = {});
  void stop();

 private:
  struct Item {
    std::chrono::steady_clock::time_point when;
    uint64_t seq;
    uint32_t source;
    platform::Endpoint to;
    std::vector<uint8_t> data;
    std::function<void()> afterSend;
    bool operator>(const Item& o) const { return when != o.when ? when > o.when : seq > o.seq; }
  };
  void run();

  platform::SocketHandle socket_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> items_;
  uint64_t seq_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// Sends one datagram with the given source address (which must be local) via IP_PKTINFO.
bool sendFrom(platform::SocketHandle s, uint32_t source, platform::Endpoint to, const std::vector<uint8_t>& data);

}  // namespace sim
