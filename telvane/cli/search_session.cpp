#include "telvane/cli/search_session.h"

#include <algorithm>

#include "platform/local_addresses.h"
#include "telvane/command/library_timing.h"

namespace telvane::cli {

namespace {
// How often the ONVIF wait looks at its deadline while nothing arrives.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
}  // namespace

CCliSearchSession::CCliSearchSession(const SearchOptions& options, DeviceRowStore& rows, AddressSource addresses,
                                     OnvifSearchCalls onvif)
    : options_(options),
      rows_(rows),
      controller_(options.mode, *this, loop_, dispatch_, std::move(addresses), std::move(onvif)) {
  rows_.setColumnCount(columnCount(options.mode));
  controller_.startReceivers();
}

void CCliSearchSession::start() {
  timing_.requestsSent = Clock::now();
  timing_.lastRowListed = timing_.requestsSent;
  deadline_ = timing_.requestsSent + std::chrono::milliseconds(options_.waitMs);
  SearchRequest request;
  request.onvif = options_.mode == SearchMode::New && options_.onvif;
  request.allNetmasks = options_.onvifAllInterfaces ? 1 : 0;
  request.broadcast = options_.broadcast;
  request.ranges = options_.ranges;
  request.rangeRate = options_.rangeRate;
  controller_.search(request);
}

int CCliSearchSession::runWait() {
  waitEnded_ = false;
  // A search that could not be started reports nothing: there is no end to wait for.
  if (controller_.onvifSearchHandle() == nullptr) return waitResult_;
  const auto giveUp = deadline_ + kOnvifGrace;
  while (!waitEnded_) {
    const auto now = Clock::now();
    // Like the user's Cancel: the controller stops the search.
    if (now >= giveUp) return kWaitCancelled;
    dispatchUntil(std::min(giveUp, now + kWaitSlice));
  }
  return waitResult_;
}

void CCliSearchSession::endWait(int result) {
  waitEnded_ = true;
  waitResult_ = result;
}

void CCliSearchSession::collect() {
  while (Clock::now() < deadline_) dispatchUntil(deadline_);
  if (options_.ranges.empty()) return;
  // A range takes as long to send as its rate says; its last devices get the same wait to answer
  // as the broadcast had, and Pellora's range searches until they report their end.
  const CRangeSearch& range = controller_.rangeSearch();
  while (range.sending()) dispatchUntil(Clock::now() + kWaitSlice);
  const auto answered = Clock::now() + std::chrono::milliseconds(options_.waitMs);
  const auto giveUp = answered + kOnvifGrace;
  for (auto now = Clock::now(); now < answered || (range.onvifRunning() && now < giveUp); now = Clock::now())
    dispatchUntil(std::min(now < answered ? answered : giveUp, now + kWaitSlice));
}

void CCliSearchSession::finish() {
  controller_.stopWorkers();
  // Nothing posts any more; whatever was posted is still ours to list (or to free).
  while (auto m = loop_.poll()) dispatch(*m);
  controller_.teardown();
}

void CCliSearchSession::dispatchUntil(Clock::time_point until) {
  loop_.takeAll(until, batch_);
  // The whole batch is handled even when the wait ends in its middle: it is out of the queue.
  for (Message& m : batch_) dispatch(m);
  batch_.clear();
}

void CCliSearchSession::dispatch(Message& message) {
  const int before = rows_.rowCount();
  dispatch_.dispatch(message);
  if (rows_.rowCount() != before) timing_.lastRowListed = Clock::now();
}

SearchTiming runSearch(const SearchOptions& options, DeviceRowStore& rows) {
  const bool onvif = options.mode == SearchMode::New && options.onvif;
  if (onvif) {
    ZT_NET_Startup();
    ZT_NET_SetWaitTime(kLibraryWaitSeconds, kLibraryLoginAttempts, kLibraryRetrySeconds);
  }
  SearchTiming timing;
  {
    CCliSearchSession session(options, rows, [] { return platform::localIpv4Addresses(); });
    session.start();
    session.collect();
    session.finish();
    timing = session.timing();
  }
  if (onvif) ZT_NET_Cleanup();
  return timing;
}

}  // namespace telvane::cli
