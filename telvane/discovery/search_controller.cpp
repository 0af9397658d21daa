#include "telvane/discovery/search_controller.h"

#include "platform/clock.h"
#include "platform/ipv4.h"

namespace telvane {

CSearchController::CSearchController(SearchMode mode, ISearchView& view, IMessageTarget& target,
                                     CMessageDispatch& dispatch, AddressSource addresses, OnvifSearchCalls onvif)
    : mode_(mode),
      view_(view),
      target_(target),
      dispatch_(dispatch),
      onvif_(std::move(onvif)),
      discovery_(mode, target, std::move(addresses)),
      range_(discovery_, target, onvif_) {
  dispatch_.route(WM_APP_REPLY, this, [this](Message& m) { onReply(m); });
  dispatch_.route(WM_APP_PARAM_REPLY, this, [this](Message& m) { onParamReply(m); });
  dispatch_.route(WM_APP_ONVIF_DEVICE, this, [this](Message& m) { onOnvifDevice(m); });
}

CSearchController::~CSearchController() {
  teardown();
  dispatch_.removeRoutes(this);
}

void CSearchController::startReceivers() { discovery_.start(); }

void CSearchController::search(const SearchRequest& request) {
  // A range search still sending belongs to the list about to be cleared.
  range_.stop();
  if (mode_ == SearchMode::Old) {
    view_.clearRows();
    if (request.broadcast) discovery_.sendOldProbe();
    startRangeSearch(request);
    return;
  }
  if (request.broadcast) discovery_.sendProbe();
  view_.clearRows();
  if (request.broadcast) discovery_.sendParamQuery();
  startRangeSearch(request);
  if (!request.onvif || !request.broadcast) return;
  platform::sleepMs(kPauseBeforeOnvifMs);
  // A search still held from before (its wait ended without a cancel and its end report has not
  // come yet) is released before its handle is replaced.
  stopOnvifSearch();
  onvifSearchHandle_ = onvif_.start(request.allNetmasks, onvifSearchCallback, &target_);
  waiting_ = true;
  lastWaitResult_ = view_.runWait();
  waiting_ = false;
  if (lastWaitResult_ == kWaitCancelled) stopOnvifSearch();
}

void CSearchController::startRangeSearch(const SearchRequest& request) {
  if (!request.ranges.empty()) {
    // The broadcast requests refresh the lists as they go; a search of ranges alone does it here.
    discovery_.refreshProbeSockets();
    if (mode_ == SearchMode::New) discovery_.refreshQuerySockets();
  }
  range_.start({request.ranges, request.rangeRate, request.onvif});
}

void CSearchController::markRangeRows(int before) {
  if (range_.ranges().empty()) return;
  IDeviceList& rows = view_.rows();
  const int column = ipColumn(mode_);
  for (int row = before; row < rows.rowCount(); ++row) {
    auto address = platform::parseIpv4(rows.text(row, column));
    if (!address) continue;
    if (const AddressRange* range = range_.rangeHolding(*address)) rows.setRowOrigin(row, range->text());
  }
}

void CSearchController::stopOnvifSearch() {
  if (onvifSearchHandle_ == nullptr) return;
  void* handle = onvifSearchHandle_;
  onvifSearchHandle_ = nullptr;
  onvif_.stop(handle);
}

void CSearchController::stopWorkers() {
  range_.stop();
  discovery_.stopReceivers();
  stopOnvifSearch();
}

void CSearchController::teardown() {
  stopWorkers();
  discovery_.teardown();
}

void CSearchController::onReply(Message&) {
  const int before = view_.rows().rowCount();
  discovery_.decodeReply(view_.rows());
  markRangeRows(before);
}

void CSearchController::onParamReply(Message& message) {
  // Reminders are not acted on: a reply left behind waits for the next reply's message.
  const ReplyNotice* notice = message.get<ReplyNotice>();
  if (!notice || !notice->carriesReply) return;
  const int before = view_.rows().rowCount();
  discovery_.decodeParamReply(view_.rows());
  markRangeRows(before);
}

void CSearchController::onOnvifDevice(Message& message) {
  if (message.get<OnvifSearchEnded>()) {
    // A search that ends by itself ends the wait with the result the last wait ended with.
    if (waiting_) view_.endWait(lastWaitResult_);
    // Pellora keeps a search's thread and record until it is stopped.
    stopOnvifSearch();
    return;
  }
  if (auto* record = message.get<std::unique_ptr<OnvifResult>>(); record && *record) {
    const int before = view_.rows().rowCount();
    decodeOnvifResult(**record, view_.rows());
    markRangeRows(before);
  }
}

}  // namespace telvane
