#include "telvane/discovery/search_controller.h"

#include "platform/clock.h"

namespace telvane {

CSearchController::CSearchController(SearchMode mode, ISearchView& view, IMessageTarget& target,
                                     CMessageDispatch& dispatch, AddressSource addresses, OnvifSearchCalls onvif)
    : mode_(mode),
      view_(view),
      target_(target),
      dispatch_(dispatch),
      onvif_(std::move(onvif)),
      discovery_(mode, target, std::move(addresses)) {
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
  if (mode_ == SearchMode::Old) {
    view_.clearRows();
    discovery_.sendOldProbe();
    return;
  }
  discovery_.sendProbe();
  view_.clearRows();
  discovery_.sendParamQuery();
  if (!request.onvif) return;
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

void CSearchController::stopOnvifSearch() {
  if (onvifSearchHandle_ == nullptr) return;
  void* handle = onvifSearchHandle_;
  onvifSearchHandle_ = nullptr;
  onvif_.stop(handle);
}

void CSearchController::stopWorkers() {
  discovery_.stopReceivers();
  stopOnvifSearch();
}

void CSearchController::teardown() {
  stopWorkers();
  discovery_.teardown();
}

void CSearchController::onReply(Message&) { discovery_.decodeReply(view_.rows()); }

void CSearchController::onParamReply(Message& message) {
  // Reminders are not acted on: a reply left behind waits for the next reply's message.
  const ReplyNotice* notice = message.get<ReplyNotice>();
  if (notice && notice->carriesReply) discovery_.decodeParamReply(view_.rows());
}

void CSearchController::onOnvifDevice(Message& message) {
  if (message.get<OnvifSearchEnded>()) {
    // A search that ends by itself ends the wait with the result the last wait ended with.
    if (waiting_) view_.endWait(lastWaitResult_);
    // Pellora keeps a search's thread and record until it is stopped.
    stopOnvifSearch();
    return;
  }
  if (auto* record = message.get<std::unique_ptr<OnvifResult>>(); record && *record)
    decodeOnvifResult(**record, view_.rows());
}

}  // namespace telvane
