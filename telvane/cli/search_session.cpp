#include "telvane/cli/search_session.h"

#include "platform/clock.h"
#include "platform/local_addresses.h"
#include "telvane/cli/message_loop.h"
#include "telvane/discovery/discovery_service.h"
#include "telvane/discovery/onvif_search.h"

namespace telvane::cli {

namespace {

using Clock = std::chrono::steady_clock;

// How long the ONVIF search may outlast the UDP wait before the command gives up on its end
// report (Pellora is given a 5 s wait; this only guards against a search that never ends).
constexpr auto kOnvifGrace = std::chrono::seconds(30);
constexpr uint32_t kPauseBeforeOnvifMs = 1000;

class Dispatcher {
 public:
  Dispatcher(DiscoveryService& service, DeviceRowStore& rows) : service_(service), rows_(rows) {}

  void handle(const Message& m) {
    int before = rows_.rowCount();
    switch (m.id) {
      case WM_APP_REPLY:
        service_.decodeReply(rows_);
        break;
      case WM_APP_PARAM_REPLY:
        if (m.wParam != 0) service_.decodeParamReply(rows_);  // reminders are not acted on
        break;
      case WM_APP_ONVIF_DEVICE:
        if (m.lParam == kOnvifSearchEnded) {
          onvifEnded_ = true;
        } else if (m.wParam != 0) {
          decodeOnvifResult(reinterpret_cast<const uint8_t*>(m.wParam), rows_);
          freeOnvifRecordCopy(m.wParam);
        }
        break;
      default:
        break;
    }
    if (rows_.rowCount() != before) lastRow_ = Clock::now();
  }

  bool onvifEnded() const { return onvifEnded_; }
  Clock::time_point lastRow() const { return lastRow_; }
  void setLastRow(Clock::time_point t) { lastRow_ = t; }

 private:
  DiscoveryService& service_;
  DeviceRowStore& rows_;
  bool onvifEnded_ = false;
  Clock::time_point lastRow_{};
};

}  // namespace

SearchTiming runSearch(const SearchOptions& options, DeviceRowStore& rows) {
  MessageLoop loop;
  rows.setColumnCount(columnCount(options.mode));
  DiscoveryService service(options.mode, loop, [] { return platform::localIpv4Addresses(); });
  Dispatcher dispatcher(service, rows);
  const bool onvif = options.mode == SearchMode::New && options.onvif;
  if (onvif) {
    ZT_NET_Startup();
    ZT_NET_SetWaitTime(5, 0, 10);
  }
  service.start();

  if (options.mode == SearchMode::Old) {
    rows.clear();
    service.sendOldProbe();
  } else {
    service.sendProbe();
    rows.clear();
    service.sendParamQuery();
  }
  SearchTiming timing;
  timing.requestsSent = Clock::now();
  dispatcher.setLastRow(timing.requestsSent);
  const auto deadline = timing.requestsSent + std::chrono::milliseconds(options.waitMs);

  void* onvifHandle = nullptr;
  if (onvif) {
    // The window pauses here before starting the ONVIF search; replies wait in their queues.
    platform::sleepMs(kPauseBeforeOnvifMs);
    onvifHandle = ZT_NET_StartSearchDevice(options.onvifAllInterfaces ? 1 : 0, onvifSearchCallback, &loop);
  }
  const auto onvifDeadline = deadline + kOnvifGrace;
  std::deque<Message> batch;
  for (;;) {
    auto now = Clock::now();
    bool waitingForOnvif = onvifHandle && !dispatcher.onvifEnded() && now < onvifDeadline;
    if (now >= deadline && !waitingForOnvif) break;
    auto until = waitingForOnvif ? std::max(deadline, std::min(onvifDeadline, now + std::chrono::milliseconds(100)))
                                 : deadline;
    loop.takeAll(until, batch);
    for (const Message& m : batch) dispatcher.handle(m);
  }

  service.teardown();
  if (onvifHandle) ZT_NET_StopSearchDevice(onvifHandle);
  // Whatever was posted before the workers stopped is still ours to decode or free.
  while (auto m = loop.poll()) dispatcher.handle(*m);
  if (onvif) ZT_NET_Cleanup();
  timing.lastRowListed = dispatcher.lastRow();
  return timing;
}

}  // namespace telvane::cli
