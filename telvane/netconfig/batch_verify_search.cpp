/*
 * Implements the answer list that keeps every row and the discovery-backed search run after a
 * batch. The first send() since construction or end() drops replies still queued, then offers
 * reply handlers ahead of the existing routes. Each reply they take is decoded into the caller's
 * list, and the callback runs. end() removes those handlers and forgets the list and callback.
 */
#include "telvane/netconfig/batch_verify_search.h"

#include "telvane/discovery/discovery_service.h"

namespace telvane {

void CAnswerList::reset(int columns) {
  columns_ = columns;
  rows_.clear();
}

const std::string& CAnswerList::text(int row, int column) const {
  static const std::string kNone;
  // An out-of-range row or column yields a shared empty string instead of failing, so callers may
  // read any column of any row.
  if (row < 0 || row >= rowCount() || column < 0 || static_cast<size_t>(column) >= rows_[row].size()) return kNone;
  return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

int CAnswerList::appendRow(std::vector<std::string> texts) {
  // Pads or cuts each row to the column count, e.g. three texts with five columns gain two empty
  // ones.
  texts.resize(static_cast<size_t>(columns_));
  rows_.push_back(std::move(texts));
  return rowCount() - 1;
}

void CDiscoveryVerifySearch::send(IDeviceList& answers, std::function<void()> answered) {
  // A null list means no search is active, so only the first send() after end() installs the
  // handlers; later calls only resend requests.
  if (answers_ == nullptr) {
    dropQueuedReplies();
    // Offered, not routed: the Search command's routes stay in place for when this search ends.
    dispatch_.offer(WM_APP_REPLY, this, [this](Message& m) { return onReply(m); });
    dispatch_.offer(WM_APP_PARAM_REPLY, this, [this](Message& m) { return onParamReply(m); });
  }
  answers_ = &answers;
  answered_ = std::move(answered);
  if (discovery_.mode() == SearchMode::Old) {
    discovery_.sendOldProbe();
    return;
  }
  discovery_.sendProbe();
  discovery_.sendParamQuery();
}

void CDiscoveryVerifySearch::end() {
  if (answers_ == nullptr) return;
  dispatch_.removeRoutes(this);
  answers_ = nullptr;
  answered_ = nullptr;
}

void CDiscoveryVerifySearch::dropQueuedReplies() {
  CAnswerList discard(columnCount(discovery_.mode()));
  if (discovery_.mode() == SearchMode::Old) {
    while (discovery_.queueSize(wire::ReplyPath::Old) > 0) discovery_.decodeOldReply(discard);
    return;
  }
  while (discovery_.queueSize(wire::ReplyPath::Probe) > 0) discovery_.decodeProbeReply(discard);
  while (discovery_.queueSize(wire::ReplyPath::Param) > 0) discovery_.decodeParamReply(discard);
}

bool CDiscoveryVerifySearch::onReply(Message&) {
  if (answers_ == nullptr) return false;
  discovery_.decodeReply(*answers_);
  listed();
  return true;
}

bool CDiscoveryVerifySearch::onParamReply(Message& message) {
  if (answers_ == nullptr) return false;
  // A reminder carries no reply of its own (as for the Search command).
  const ReplyNotice* notice = message.get<ReplyNotice>();
  // The callback still runs for a reminder, so the caller's scan simply finds no new rows.
  if (notice && notice->carriesReply) discovery_.decodeParamReply(*answers_);
  listed();
  return true;
}

void CDiscoveryVerifySearch::listed() {
  if (answered_) answered_();
}

}  // namespace telvane
