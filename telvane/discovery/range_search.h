#pragma once
// The search of address ranges that broadcast and multicast cannot reach: the search mode's UDP
// requests sent by unicast to every host address of each range, paced by a token bucket, through
// the discovery sockets so that the usual receivers take the replies; and, in New mode, Pellora's
// ONVIF search probing the same addresses. Replies become rows exactly like broadcast replies.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "telvane/command/message.h"
#include "telvane/discovery/address_range.h"
#include "telvane/discovery/discovery_service.h"
#include "telvane/discovery/onvif_search.h"

namespace telvane {

struct RangeSearchRequest {
  std::vector<AddressRange> ranges;
  int addressesPerSecond = kDefaultRangeRate;
  bool onvif = true;  // New mode only
};

class CRangeSearch {
 public:
  CRangeSearch(DiscoveryService& discovery, IMessageTarget& target, OnvifSearchCalls& onvif);
  ~CRangeSearch();
  CRangeSearch(const CRangeSearch&) = delete;
  CRangeSearch& operator=(const CRangeSearch&) = delete;

  // Stops a range search still running, then starts this one. The socket lists must be fresh
  // (the search refreshes them first). An empty request only forgets the previous ranges.
  void start(const RangeSearchRequest& request);
  // Stops the sending and every ONVIF range search (each exactly once). The ranges stay known,
  // so rows decoded afterwards are still marked.
  void stop();

  const std::vector<AddressRange>& ranges() const { return ranges_; }
  // The range holding `address` among this search's ranges, if any.
  const AddressRange* rangeHolding(uint32_t address) const;
  // True while requests are still being sent.
  bool sending() const { return sending_; }
  // True while an ONVIF range search has not reported its end.
  bool onvifRunning() const;

 private:
  struct OnvifRange {
    IMessageTarget* target = nullptr;
    std::atomic<bool> ended{false};
    void* handle = nullptr;
  };
  static void onvifRangeCallback(const OnvifResult* record, void* user);
  void sendLoop(std::vector<AddressRange> ranges, int perSecond);
  void sendTo(uint32_t address, uint32_t source, std::vector<uint8_t>& first, std::vector<uint8_t>& second);

  DiscoveryService& discovery_;
  IMessageTarget& target_;
  OnvifSearchCalls& onvif_;
  std::vector<AddressRange> ranges_;
  std::vector<std::unique_ptr<OnvifRange>> onvifRanges_;
  std::atomic<bool> sending_{false};
  std::mutex stopLock_;
  std::condition_variable stopWake_;
  bool stopping_ = false;
  std::thread sender_;
};

}  // namespace telvane
