#pragma once
// One search from the command line: the search controller of the desktop window, run by a
// message loop of its own in place of the window, with the ONVIF wait as a bounded loop.
#include <chrono>
#include <deque>

#include "telvane/cli/message_loop.h"
#include "telvane/command/message_dispatch.h"
#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/device_record.h"
#include "telvane/discovery/search_controller.h"
#include "telvane/discovery/search_view.h"

namespace telvane::cli {

struct SearchOptions {
  SearchMode mode = SearchMode::New;
  int waitMs = 3000;  // after the requests are sent
  bool onvif = true;  // New mode only
  bool onvifAllInterfaces = false;
  // Broadcast and multicast search of the local links; off to search only `ranges`.
  bool broadcast = true;
  // Routed subnets searched by unicast as well, at `rangeRate` addresses a second. The collection
  // then lasts until the last address has been sent to and the wait has passed once more.
  std::vector<AddressRange> ranges;
  int rangeRate = kDefaultRangeRate;
};

struct SearchTiming {
  std::chrono::steady_clock::time_point requestsSent;
  std::chrono::steady_clock::time_point lastRowListed;  // == requestsSent when no row came
};

class CCliSearchSession : public ISearchView {
 public:
  using Clock = std::chrono::steady_clock;
  // How long the ONVIF search may outlast the UDP wait before the command gives up on its end
  // report and cancels it (Pellora is given a 5 s wait; this only guards against a search that
  // never ends).
  static constexpr auto kOnvifGrace = std::chrono::seconds(30);

  // `rows` is set to the mode's layout. The receivers start at once.
  CCliSearchSession(const SearchOptions& options, DeviceRowStore& rows, AddressSource addresses,
                    OnvifSearchCalls onvif = {});

  // Sends the requests and, with ONVIF, runs its wait; returns when the wait is over.
  void start();
  // Dispatches what arrives until the UDP wait (waitMs after the requests) is over.
  void collect();
  // Stops the receivers and the ONVIF search, lists what they had posted until then, and only
  // then closes the sockets and frees the queues.
  void finish();

  // Dispatches what arrives until `until` (the loop of commands that run after the search, such
  // as Modify IP waiting for a login result).
  void pump(Clock::time_point until) { dispatchUntil(until); }

  SearchTiming timing() const { return timing_; }
  CSearchController& controller() { return controller_; }
  MessageLoop& loop() { return loop_; }
  CMessageDispatch& dispatch() { return dispatch_; }
  LoginSessions& loginSessions() { return sessions_; }

  // ISearchView
  IDeviceList& rows() override { return rows_; }
  void clearRows() override { rows_.clear(); }
  int runWait() override;
  void endWait(int result) override;

 private:
  // Waits for messages until `until` and dispatches the batch that arrived.
  void dispatchUntil(Clock::time_point until);
  void dispatch(Message& message);

  SearchOptions options_;
  DeviceRowStore& rows_;
  MessageLoop loop_;
  LoginSessions sessions_;
  CMessageDispatch dispatch_{sessions_};
  CSearchController controller_;
  SearchTiming timing_;
  Clock::time_point deadline_;
  std::deque<Message> batch_;
  bool waitEnded_ = false;
  int waitResult_ = 0;
};

// Runs a whole search with the program's own addresses and Pellora and leaves the rows, in list
// order, in `rows`.
SearchTiming runSearch(const SearchOptions& options, DeviceRowStore& rows);

}  // namespace telvane::cli
