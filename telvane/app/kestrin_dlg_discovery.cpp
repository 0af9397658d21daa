// The window as the search's front end: the list control takes the rows, the wait dialog is the
// wait; the search itself is the core's search controller.
#include <QCheckBox>

#include "telvane/app/dlg_buffer.h"
#include "telvane/app/kestrin_dlg.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/netconfig/device_selection.h"

namespace telvane {

static_assert(CDlgBuffer::kIdCancel == kWaitCancelled, "the wait dialog's Cancel is the search's cancel");

void CKestrinDlg::startDiscovery() {
  OnvifSearchCalls onvif{options_.startOnvifSearch, options_.stopOnvifSearch, options_.startOnvifRangeSearch};
  search_ = std::make_unique<CSearchController>(mode_, *this, *this, dispatch_, options_.addresses, std::move(onvif));
  list_->createColumns(mode_, options_.profileFile, kDeviceList);
  search_->startReceivers();
}

void CKestrinDlg::onSearch() {
  if (!search_) return;
  SearchRequest request;
  request.allNetmasks = onvifAllNetmasks_->isChecked() ? 1 : 0;
  if (!readRangeField(request)) return;
  search_->search(request);
}

IDeviceList& CKestrinDlg::rows() { return *list_; }

void CKestrinDlg::clearRows() {
  list_->clearRows();
  // The device the panel described is no longer listed: Modify IP must not act on it.
  const SelectionEffects effects = clearSelection(selected_);
  applySelectionEffects(effects);
  updateData(false);
}

int CKestrinDlg::runWait() {
  // Messages keep being dispatched while the dialog runs, so rows are added behind it.
  QMetaObject::invokeMethod(this, &CKestrinDlg::waitDialogShown, Qt::QueuedConnection);
  return waitDialog_->exec();
}

void CKestrinDlg::endWait(int result) { waitDialog_->endWith(result); }

}  // namespace telvane
