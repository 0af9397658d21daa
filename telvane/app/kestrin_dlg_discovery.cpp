// The search: the discovery requests of the current mode, the ONVIF search behind the wait
// dialog, and the decoding of every reply the dispatch hands over.
#include <QCheckBox>
#include <QElapsedTimer>

#include "platform/clock.h"
#include "platform/trace.h"
#include "telvane/app/app_message_event.h"
#include "telvane/app/dlg_buffer.h"
#include "telvane/app/kestrin_dlg.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/discovery/onvif_search.h"

namespace telvane {

void CKestrinDlg::startDiscovery() {
  discovery_ = std::make_unique<DiscoveryService>(mode_, *this, options_.addresses);
  list_->createColumns(mode_, options_.profileFile, 1000);
  discovery_->start();
}

void CKestrinDlg::onSearch() {
  if (!discovery_) return;
  platform::trace("Search...");
  if (mode_ == SearchMode::Old) {
    list_->clearRows();
    discovery_->sendOldProbe();
    return;
  }
  discovery_->sendProbe();
  list_->clearRows();
  discovery_->sendParamQuery();
  // Early replies wait in their queues meanwhile; they are decoded once the wait dialog runs.
  platform::sleepMs(kSearchPauseMs);
  const int32_t allNetmasks = onvifAllNetmasks_->isChecked() ? 1 : 0;
  onvifSearchHandle_ = options_.startOnvifSearch(allNetmasks, onvifSearchCallback, static_cast<IMessageTarget*>(this));
  runOnvifWait();
}

void CKestrinDlg::runOnvifWait() {
  // Messages keep being dispatched while the dialog runs, so rows are added behind it.
  QMetaObject::invokeMethod(this, &CKestrinDlg::waitDialogShown, Qt::QueuedConnection);
  lastWaitResult_ = waitDialog_->exec();
  if (lastWaitResult_ == CDlgBuffer::kIdCancel && onvifSearchHandle_ != nullptr) {
    options_.stopOnvifSearch(onvifSearchHandle_);
    onvifSearchHandle_ = nullptr;
  }
}

void CKestrinDlg::handleReply() {
  if (discovery_) discovery_->decodeReply(*list_);
}

void CKestrinDlg::handleParamReply(uintptr_t wParam) {
  if (wParam != 0 && discovery_) discovery_->decodeParamReply(*list_);
}

void CKestrinDlg::handleOnvifDevice(AppMessageEvent& message) {
  if (message.lParam() == kOnvifSearchEnded) {
    // The search ended by itself: the wait ends with the result the last wait ended with.
    if (waitDialog_->isVisible()) waitDialog_->endWith(lastWaitResult_);
    return;
  }
  uintptr_t copy = message.takeWParam();
  if (copy == 0) return;
  decodeOnvifResult(reinterpret_cast<const uint8_t*>(copy), *list_);
  freeOnvifRecordCopy(copy);
}

}  // namespace telvane
