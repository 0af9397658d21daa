#pragma once
// One ONVIF device search: WS-Discovery Probe, answers collected for the wait time, then per new
// device its network settings asked over SOAP (all devices at once), one callback per device and
// one at the end.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "pellora/outside/miravon.h"

namespace miravon {

struct SearchOptions {
  int32_t id = 0;
  bool everyInterface = false;
  int waitMs = 5000;
  int queryTimeoutMs = 4000;   // per SOAP request, connection included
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
  // No callback is made after this returns. Called from the search's own callback, it only
  // stops further callbacks (the thread ends by itself).
  void stop();

 private:
  void run();
  void report(int32_t type, QvDeviceRecord* record);

  SearchOptions options_;
  std::atomic<bool> stopping_{false};
  std::mutex wakeLock_;
  void* wakeHandle_ = nullptr;  // the transfer set while run() polls it
  std::thread thread_;
};

}  // namespace miravon
