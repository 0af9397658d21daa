#pragma once
// The discovery half of a search: the Probe through the search's sockets (repeated once against a
// lost datagram), then the answers read until the wait time is over, keeping the devices that the
// answer filter takes.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outside/miravon/answer_filter.h"
#include "outside/miravon/probe_sockets.h"
#include "platform/token_bucket.h"

namespace miravon {

// Addresses probed one by one by unicast (devices behind a router), paced to a rate.
struct UnicastTargets {
  uint32_t first = 0;
  uint32_t last = 0;
  int perSecond = 500;
};

class CProbeCollector {
 public:
  using Clock = std::chrono::steady_clock;
  using Found = std::function<void(const FoundDevice&)>;

  // With `targets`, the Probe goes once to each of their addresses instead of the multicast group,
  // and the wait time counts from the last one.
  CProbeCollector(bool everyInterface, int waitMs, size_t maxDevices,
                  std::optional<UnicastTargets> targets = std::nullopt);
  ~CProbeCollector();
  CProbeCollector(const CProbeCollector&) = delete;
  CProbeCollector& operator=(const CProbeCollector&) = delete;

  // Opens the sockets and sends the Probe (the first unicast Probes the rate allows).
  void start();
  // Repeats the Probe (sends the unicast Probes that are due) and ends the collection when their
  // times have come. False once over.
  bool tick();
  bool collecting() const { return collecting_; }
  // How long a wait may last before tick() has something to do.
  int msUntilDue(int slice) const;
  const std::vector<ProbeSocket>& sockets() const { return sockets_; }
  // Reads the answers waiting on `socket`; each newly taken device goes to `found`.
  void drain(platform::SocketHandle socket, const Found& found, const std::atomic<bool>& stop);
  bool full() const { return filter_.full(); }

 private:
  void sendDueUnicast(Clock::time_point now);

  bool everyInterface_;
  std::optional<UnicastTargets> targets_;
  mutable std::optional<platform::TokenBucket> pacer_;  // untilNext() brings it up to date
  uint64_t nextTarget_ = 0;
  std::vector<ProbeSocket> sockets_;
  std::string messageId_;
  std::string probe_;
  CAnswerFilter filter_;
  Clock::time_point deadline_;
  Clock::time_point repeatAt_;
  bool repeated_ = false;
  bool collecting_ = false;
  int waitMs_;
  std::vector<uint8_t> datagram_;
};

}  // namespace miravon
