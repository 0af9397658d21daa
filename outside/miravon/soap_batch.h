#pragma once
// The settings queries of one search: per device GetNetworkInterfaces, then (when the device was
// reached) GetNetworkDefaultGateway on the same transfer, without credentials. At most a bounded
// number of devices are queried at once; the others wait their turn in arrival order. Every curl
// handle is owned by an object that releases it.
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pellora/outside/miravon.h"

namespace miravon {

struct CurlMultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct CurlEasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct CurlListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

struct DeviceQuery {
  QvDeviceRecord record{};
  uint32_t address = 0;  // the device's address, to pick its interface among several
  std::string url;       // device service
};

struct SoapBatchLimits {
  size_t maxActive = 64;      // devices queried at once
  int queryTimeoutMs = 4000;  // per request, connection included
};

class CSoapBatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Done = std::function<void(DeviceQuery&)>;

  explicit CSoapBatch(SoapBatchLimits limits);
  ~CSoapBatch();
  CSoapBatch(const CSoapBatch&) = delete;
  CSoapBatch& operator=(const CSoapBatch&) = delete;

  bool ok() const { return multi_ != nullptr; }
  CURLM* multi() const { return multi_.get(); }

  // Queues a device; its queries start as soon as a place is free.
  void add(std::unique_ptr<DeviceQuery> device);
  // From `when` on no further query starts: devices still waiting are handed to `done` as they
  // are, with their settings empty.
  void closeAt(Clock::time_point when) { closesAt_ = when; }
  bool idle() const { return waiting_.empty() && active_ == 0; }
  size_t waiting() const { return waiting_.size(); }
  size_t active() const { return active_; }

  // Waits up to timeoutMs for transfer activity or for one of `extra` (curl_multi_poll).
  void poll(std::span<curl_waitfd> extra, int timeoutMs);
  // Drives the transfers and hands every device whose queries are over to `done`. Returns early,
  // leaving the rest for later, once `stop` is set.
  void perform(const Done& done, const std::atomic<bool>& stop);

 private:
  enum class Step { Interfaces, Gateway };
  struct Transfer;

  bool startStep(Transfer& t, Step step);
  void startWaiting(const Done& done, const std::atomic<bool>& stop);
  void finish(Transfer& t, const Done& done);

  SoapBatchLimits limits_;
  CurlMulti multi_;
  std::vector<std::unique_ptr<Transfer>> slots_;  // maxActive places, empty when free
  std::vector<size_t> freeSlots_;
  size_t active_ = 0;
  std::deque<std::unique_ptr<DeviceQuery>> waiting_;
  Clock::time_point closesAt_ = Clock::time_point::max();
};

}  // namespace miravon
