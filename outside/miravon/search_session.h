#pragma once
// One ONVIF device search: WS-Discovery Probe, answers collected for the wait time, then per new
// device its network settings asked over SOAP (a bounded number of devices at once), one callback
// per device and one at the end.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "outside/miravon/probe_collector.h"
#include "pellora/outside/miravon.h"

namespace miravon {

struct SearchOptions {
  int32_t id = 0;
  bool everyInterface = false;
  int waitMs = 5000;
  int queryTimeoutMs = 4000;     // per SOAP request, connection included
  size_t maxDevices = 4096;      // devices one search takes; further answers are ignored
  size_t maxQueriedAtOnce = 64;  // devices whose settings are asked at the same time
  // Settings queries start only until this long after the wait time; devices still waiting then
  // are reported without settings, so a flood of answers cannot stretch the search without end.
  int queryPhaseMs = 10000;
  // Probe these addresses by unicast instead of the multicast group.
  std::optional<UnicastTargets> targets;
  QvSearchCallback callback = nullptr;
  void* context = nullptr;
};

class CSearchSession : public std::enable_shared_from_this<CSearchSession> {
 public:
  explicit CSearchSession(SearchOptions options) : options_(options) {}
  ~CSearchSession();
  CSearchSession(const CSearchSession&) = delete;
  CSearchSession& operator=(const CSearchSession&) = delete;

  bool start();
  // No callback is made after this returns, and it returns at once whatever is in flight: a
  // callback under way is waited for, the search's own clean-up is not. Called from the
  // search's own callback, it only stops further callbacks.
  void stop();

 private:
  void run();
  void report(int32_t type, QvDeviceRecord* record);

  SearchOptions options_;
  std::atomic<bool> stopping_{false};
  std::mutex callbackLock_;  // held while a callback runs
  std::mutex wakeLock_;
  void* wakeHandle_ = nullptr;  // the transfer set while run() polls it
  std::thread thread_;
};

}  // namespace miravon
