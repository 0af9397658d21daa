#include "outside/miravon/search_session.h"

#include <curl/curl.h>

#include <vector>

#include "outside/miravon/found_record.h"
#include "outside/miravon/probe_collector.h"
#include "outside/miravon/soap_batch.h"

namespace miravon {

namespace {
constexpr int kPollSliceMs = 100;  // how often a stop request is noticed at the latest
}  // namespace

CSearchSession::~CSearchSession() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

bool CSearchSession::start() {
  try {
    thread_ = std::thread([self = shared_from_this()] { self->run(); });
  } catch (...) {
    return false;
  }
  return true;
}

void CSearchSession::stop() {
  stopping_ = true;
  {
    std::lock_guard guard(wakeLock_);
    if (wakeHandle_) curl_multi_wakeup(static_cast<CURLM*>(wakeHandle_));
  }
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // the loop sees the flag after this callback returns
    return;
  }
  // Once a callback under way has returned, none can start (report() checks the flag under the
  // same lock). The thread then releases its sockets and transfers on its own; it holds the
  // session alive until it is done.
  { std::lock_guard guard(callbackLock_); }
  thread_.detach();
}

void CSearchSession::report(int32_t type, QvDeviceRecord* record) {
  std::lock_guard guard(callbackLock_);
  if (stopping_ || !options_.callback) return;
  void* pointer = record;
  options_.callback(options_.id, type, record ? &pointer : nullptr, options_.context);
}

void CSearchSession::run() {
  {
    CSoapBatch batch({options_.maxQueriedAtOnce, options_.queryTimeoutMs});
    if (batch.ok()) {
      {
        std::lock_guard guard(wakeLock_);
        wakeHandle_ = batch.multi();
      }
      CProbeCollector probes(options_.everyInterface, options_.waitMs, options_.maxDevices, options_.targets);
      probes.start();
      auto reportDevice = [this](DeviceQuery& d) { report(QV_SEARCH_DEVICE_FOUND, &d.record); };
      auto queue = [&](const FoundDevice& found) {
        auto device = std::make_unique<DeviceQuery>();
        device->record = recordFor(found, options_.id);
        device->address = found.address;
        device->url = found.url;
        batch.add(std::move(device));
      };
      std::vector<curl_waitfd> fds;
      bool queryPhaseSet = false;
      while (!stopping_) {
        if (!probes.tick() && batch.idle()) break;
        if (!probes.collecting() && !queryPhaseSet) {
          batch.closeAt(CSoapBatch::Clock::now() + std::chrono::milliseconds(options_.queryPhaseMs));
          queryPhaseSet = true;
        }
        fds.clear();
        for (const auto& s : probes.sockets()) fds.push_back(curl_waitfd{s.handle, CURL_WAIT_POLLIN, 0});
        batch.poll(fds, probes.msUntilDue(kPollSliceMs));
        for (const curl_waitfd& fd : fds)
          if (!stopping_ && (fd.revents & CURL_WAIT_POLLIN)) probes.drain(fd.fd, queue, stopping_);
        batch.perform(reportDevice, stopping_);
      }
      std::lock_guard guard(wakeLock_);
      wakeHandle_ = nullptr;
    }
  }  // sockets and transfers released here
  report(QV_SEARCH_ENDED, nullptr);
}

}  // namespace miravon
