#include "telvane/discovery/range_search.h"

#include "platform/route_source.h"
#include "platform/token_bucket.h"
#include "platform/trace.h"

namespace telvane {

namespace {

// The entry bound to `source`, else the first valid one (the system then routes the datagram
// itself); nullptr when the list has none. The caller holds the socket-list lock.
const SocketEntry* entryFor(const SocketList& list, uint32_t source) {
  const SocketEntry* fallback = nullptr;
  for (const SocketEntry& e : list) {
    if (e.socket == platform::kInvalidSocket) continue;
    if (e.address == source) return &e;
    if (!fallback) fallback = &e;
  }
  return fallback;
}

}  // namespace

CRangeSearch::CRangeSearch(DiscoveryService& discovery, IMessageTarget& target, OnvifSearchCalls& onvif)
    : discovery_(discovery), target_(target), onvif_(onvif) {}

CRangeSearch::~CRangeSearch() { stop(); }

void CRangeSearch::start(const RangeSearchRequest& request) {
  stop();
  onvifRanges_.clear();
  ranges_ = request.ranges;
  if (ranges_.empty()) return;
  platform::trace("Range search...");
  {
    std::lock_guard guard(stopLock_);
    stopping_ = false;
  }
  sending_ = true;
  const int perSecond = std::clamp(request.addressesPerSecond, 1, kMaxRangeRate);
  sender_ = std::thread([this, ranges = ranges_, perSecond] { sendLoop(ranges, perSecond); });
  if (!request.onvif || discovery_.mode() != SearchMode::New || !onvif_.startRange) return;
  for (const AddressRange& r : ranges_) {
    auto search = std::make_unique<OnvifRange>();
    search->target = &target_;
    search->handle = onvif_.startRange(r.firstHost(), r.lastHost(), perSecond, onvifRangeCallback, search.get());
    // A search that could not be set up reports nothing: there is no end to wait for.
    if (!search->handle) search->ended = true;
    onvifRanges_.push_back(std::move(search));
  }
}

void CRangeSearch::stop() {
  {
    std::lock_guard guard(stopLock_);
    stopping_ = true;
  }
  stopWake_.notify_all();
  if (sender_.joinable()) sender_.join();
  sending_ = false;
  for (auto& search : onvifRanges_) {
    if (!search->handle) continue;
    void* handle = search->handle;
    search->handle = nullptr;
    onvif_.stop(handle);  // no callback of it comes after this returns
    search->ended = true;
  }
}

const AddressRange* CRangeSearch::rangeHolding(uint32_t address) const {
  for (const AddressRange& r : ranges_)
    if (r.contains(address)) return &r;
  return nullptr;
}

bool CRangeSearch::onvifRunning() const {
  for (const auto& search : onvifRanges_)
    if (!search->ended) return true;
  return false;
}

void CRangeSearch::onvifRangeCallback(const OnvifResult* record, void* user) {
  auto* search = static_cast<OnvifRange*>(user);
  if (!search) return;
  // The end of a range search is not the end the broadcast search's wait is waiting for.
  if (!record) {
    search->ended = true;
    return;
  }
  onvifSearchCallback(record, search->target);
}

void CRangeSearch::sendLoop(std::vector<AddressRange> ranges, int perSecond) {
  using Clock = platform::TokenBucket::Clock;
  platform::TokenBucket bucket(perSecond, platform::burstFor(perSecond), Clock::now());
  const bool oldMode = discovery_.mode() == SearchMode::Old;
  std::vector<uint8_t> first = oldMode ? wire::buildOldProbe() : wire::buildProbe();
  std::vector<uint8_t> second = oldMode ? std::vector<uint8_t>{} : wire::buildParamQuery();
  for (const AddressRange& range : ranges) {
    // Every address of a range is reached through the same route; the socket bound to that
    // route's source address sends, so the replies come back to a socket the receivers read.
    const uint32_t source = platform::routeSourceFor(range.firstHost()).value_or(0);
    for (uint64_t a = range.firstHost(); a <= range.lastHost(); ++a) {
      std::unique_lock lock(stopLock_);
      while (!stopping_ && !bucket.take(Clock::now())) stopWake_.wait_for(lock, bucket.untilNext(Clock::now()));
      if (stopping_) {
        sending_ = false;
        return;
      }
      lock.unlock();
      sendTo(static_cast<uint32_t>(a), source, first, second);
    }
  }
  sending_ = false;
}

void CRangeSearch::sendTo(uint32_t address, uint32_t source, std::vector<uint8_t>& first,
                          std::vector<uint8_t>& second) {
  const platform::Endpoint to{address, wire::kDiscoveryPort};
  std::lock_guard guard(discovery_.socketListLock());
  if (discovery_.mode() == SearchMode::Old) {
    if (const SocketEntry* e = entryFor(discovery_.probeSockets(), source)) {
      wire::writeSenderAddress(first, wire::old_probe::kAddress, e->address);
      platform::sendTo(e->socket, first, to);
    }
    return;
  }
  if (const SocketEntry* e = entryFor(discovery_.probeSockets(), source)) {
    wire::writeSenderAddress(first, wire::probe::kAddress, e->address);
    platform::sendTo(e->socket, first, to);
  }
  if (const SocketEntry* e = entryFor(discovery_.querySockets(), source)) platform::sendTo(e->socket, second, to);
}

}  // namespace telvane
