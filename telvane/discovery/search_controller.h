#pragma once
// The Search command, once for both front ends: the discovery requests of the search mode, the
// ONVIF search behind the wait, and the decoding of every reply the dispatch routes here
// (messages 1025, 1027 and 1028). It owns the discovery machinery (sockets, receivers, queues).
#include <cstdint>

#include "telvane/command/message_dispatch.h"
#include "telvane/discovery/device_record.h"
#include "telvane/discovery/discovery_service.h"
#include "telvane/discovery/onvif_search.h"
#include "telvane/discovery/range_search.h"
#include "telvane/discovery/search_view.h"

namespace telvane {

// The wait's result when the user cancelled it (IDCANCEL).
inline constexpr int kWaitCancelled = 2;

struct SearchRequest {
  // New mode: also search through Pellora, behind the wait.
  bool onvif = true;
  // Pellora's flag: 1 probes through every local interface, 0 through the default one.
  int32_t allNetmasks = 0;
  // Broadcast (and, with `onvif`, multicast) search of the local links; off for a search of the
  // ranges alone, which shows no wait.
  bool broadcast = true;
  // Address ranges also searched by unicast (routed subnets), paced to this many addresses a
  // second. Rows whose address lies in one of them are marked with it.
  std::vector<AddressRange> ranges;
  int rangeRate = kDefaultRangeRate;
};

class CSearchController {
 public:
  // The UI thread sleeps this long between the UDP requests and the ONVIF search; early replies
  // wait in their queues meanwhile.
  static constexpr uint32_t kPauseBeforeOnvifMs = 1000;

  // Routes 1025, 1027 and 1028 of `dispatch` here. `target` is where the receivers and the
  // ONVIF callback post (the front end, which hands the messages to `dispatch`).
  CSearchController(SearchMode mode, ISearchView& view, IMessageTarget& target, CMessageDispatch& dispatch,
                    AddressSource addresses, OnvifSearchCalls onvif = {});
  // Stops a search still held and the receivers; removes the routes.
  ~CSearchController();
  CSearchController(const CSearchController&) = delete;
  CSearchController& operator=(const CSearchController&) = delete;

  SearchMode mode() const { return mode_; }
  DiscoveryService& discovery() { return discovery_; }

  // Starts the reply receivers of the mode.
  void startReceivers();
  // The Search command. In New mode with `request.onvif` it returns when the wait has ended.
  void search(const SearchRequest& request);
  // Stops everything that posts: the receivers and a held ONVIF search (each handle is stopped
  // exactly once). What they posted before stays queued for the front end to dispatch.
  void stopWorkers();
  // stopWorkers(), then closes the sockets and frees the queues. Runs once.
  void teardown();

  // The range search of the last search (its ranges stay known until the next search).
  const CRangeSearch& rangeSearch() const { return range_; }

  int lastWaitResult() const { return lastWaitResult_; }
  void* onvifSearchHandle() const { return onvifSearchHandle_; }
  bool waiting() const { return waiting_; }

 private:
  void onReply(Message& message);
  void onParamReply(Message& message);
  void onOnvifDevice(Message& message);
  void stopOnvifSearch();
  void startRangeSearch(const SearchRequest& request);
  // Marks the rows appended since `before` whose address lies in a searched range.
  void markRangeRows(int before);

  SearchMode mode_;
  ISearchView& view_;
  IMessageTarget& target_;
  CMessageDispatch& dispatch_;
  OnvifSearchCalls onvif_;
  DiscoveryService discovery_;
  CRangeSearch range_;
  void* onvifSearchHandle_ = nullptr;
  int lastWaitResult_ = 0;
  bool waiting_ = false;
};

}  // namespace telvane
