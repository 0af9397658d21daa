// The edit panel: a click copies a row into the selected device, a double-click opens the
// device's web page, and the panel's own controls (DHCP box, port edits, tabs).
#include <QCheckBox>
#include <QLineEdit>

#include "telvane/app/kestrin_dlg.h"
#include "telvane/app/kestrin_dlg_groups.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/netconfig/device_selection.h"
#include "telvane/skin/ip_address_edit.h"
#include "telvane/skin/num_edit.h"
#include "telvane/skin/png_button.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"

namespace telvane {

namespace {

// Converts a std::string for the Qt controls.
QString qs(const std::string& s) { return QString::fromStdString(s); }

void setTextIfChanged(QLineEdit* edit, const QString& text) {
  // Rewriting the same text would move the caret of an edit the user is typing in.
  if (edit->text() != text) edit->setText(text);
}

// A blank edit is always written, so it shows the value even when address() already reports the
// same number.
void setAddressIfChanged(CIpAddressEdit* edit, uint32_t address) {
  if (edit->isBlank() || edit->address() != address) edit->setAddress(address);
}

}  // namespace

// With fromControls true, copies every panel control into selected_ and returns. With false,
// writes selected_ back into the controls and skips those that already hold the value. Fields with
// no control here, such as selectedRow, are left as they are.
void CKestrinDlg::updateData(bool fromControls) {
  if (fromControls) {
    selected_.oldIp = oldIpEdit_->address();
    selected_.ip = ipEdit_->address();
    selected_.netmask = netmaskEdit_->address();
    selected_.gateway = gatewayEdit_->address();
    selected_.dns = dnsEdit_->address();
    selected_.dhcpOn = dhcpBox_->isChecked() ? 1 : 0;
    selected_.httpPortText = httpPortEdit_->text().toStdString();
    selected_.rtspPortText = rtspPortEdit_->text().toStdString();
    selected_.channelText = channelEdit_->text().toStdString();
    selected_.password = passwordEdit_->text().toStdString();
    selected_.userName = userNameEdit_->text().toStdString();
    return;
  }
  // Writing the port edits raises their change notifications; those are not the user's edits.
  const bool wasWriting = writingControls_;
  writingControls_ = true;
  setAddressIfChanged(oldIpEdit_, selected_.oldIp);
  setAddressIfChanged(ipEdit_, selected_.ip);
  setAddressIfChanged(netmaskEdit_, selected_.netmask);
  setAddressIfChanged(gatewayEdit_, selected_.gateway);
  setAddressIfChanged(dnsEdit_, selected_.dns);
  dhcpBox_->setChecked(selected_.dhcpOn != 0);
  setTextIfChanged(httpPortEdit_, qs(selected_.httpPortText));
  setTextIfChanged(rtspPortEdit_, qs(selected_.rtspPortText));
  setTextIfChanged(channelEdit_, qs(selected_.channelText));
  setTextIfChanged(passwordEdit_, qs(selected_.password));
  setTextIfChanged(userNameEdit_, qs(selected_.userName));
  writingControls_ = wasWriting;
}

void CKestrinDlg::onListClick(const QPoint& viewportPos) { selectRow(list_->hitTestRow(viewportPos)); }

std::vector<int> CKestrinDlg::selectedListRows() const { return list_->selectedRows(); }

// A row outside the list only clears the selection index, and the panel keeps its values.
// Otherwise the panel's current edits are read first so selectListRow works on them. Its effects
// are then applied and the result is written back.
void CKestrinDlg::selectRow(int row) {
  if (row < 0 || row >= list_->rowCount()) {
    selected_.selectedRow = -1;
    return;
  }
  updateData(true);
  std::optional<SelectionEffects> effects = selectListRow(selected_, mode_, *list_, row);
  if (effects) applySelectionEffects(*effects);
  updateData(false);
}

// The effects are applied in New mode only; in Old mode the row selection changes nothing beyond
// selected_.
void CKestrinDlg::applySelectionEffects(const SelectionEffects& effects) {
  if (mode_ != SearchMode::New) return;
  setControlsEnabled(control_group::kDhcpAddresses, effects.addressFieldsEnabled);
  rtspPortEdit_->setLocked(effects.rtspPortLocked);
  if (effects.resetUpgradePanel) {
    upgradePanel_->resetProgress(0, 100, 0);
    upgradePanel_->setPassword(QString());
  }
}

// The before >= 0 test keeps a cleared selection (-1) from being moved if the sort reports -1.
void CKestrinDlg::onSortedRowMoved(int before, int after) {
  // The selected device moved with the sort; the Modify command reads its Type at its new place.
  if (selected_.selectedRow == before && before >= 0) selected_.selectedRow = after;
}

void CKestrinDlg::onListDoubleClick(const QPoint& viewportPos) {
  const int row = list_->hitTestRow(viewportPos);
  if (row < 0) return;
  const int ipColumnIndex = mode_ == SearchMode::Old ? int{old_column::Ip} : int{new_column::Ip};
  const int portColumn = mode_ == SearchMode::Old ? int{old_column::HttpPort} : int{new_column::HttpPort};
  const QString url =
      QStringLiteral("http://%1:%2").arg(qs(list_->text(row, ipColumnIndex)), qs(list_->text(row, portColumn)));
  options_.openUrl(url);
}

// The address edits are enabled only while the DHCP box, just read from the controls, is
// unchecked.
void CKestrinDlg::onDhcpClicked() {
  updateData(true);
  setControlsEnabled(control_group::kDhcpAddresses, selected_.dhcpOn == 0);
}

// writingControls_ makes this handler ignore the notifications raised by updateData(false). It
// also stops the handler from running again while followHttpPortEdit's result is written back into
// the edits.
void CKestrinDlg::onHttpPortChanged() {
  if (writingControls_) return;
  writingControls_ = true;
  updateData(true);
  followHttpPortEdit(selected_);
  updateData(false);
  writingControls_ = false;
}

// Leaving the upgrade tab is refused while an upgrade is running or requested, so the upgrade
// panel stays in view.
void CKestrinDlg::onModifyTab() {
  if (upgrading_ != 0 || upgradeRequested_ != 0) {
    showMessage("the device is upgrading!!");
    return;
  }
  upgradePanel_->hide();
  modifyTab_->setSelected(true);
  upgradeTab_->setSelected(false);
  modifyTab_->update();
  upgradeTab_->update();
  upgradePanel_->passwordEdit()->clear();
  setControlsVisible(control_group::kModifyPanel, true);
}

// The modify panel's password is cleared on the way to the upgrade tab, as the upgrade panel's
// password is cleared on the way back.
void CKestrinDlg::onUpgradeTab() {
  modifyTab_->setSelected(false);
  upgradeTab_->setSelected(true);
  modifyTab_->update();
  upgradeTab_->update();
  upgradePanel_->show();
  upgradePanel_->raise();
  setControlsVisible(control_group::kHiddenByUpgradeTab, false);
  passwordEdit_->clear();
}

}  // namespace telvane
