// The Modify IP command in the window: the button runs the core command, the window is its front
// end (the edit panel and the list), and the login results and lost links that the libraries post
// come back to it through the dispatch.
#include <QLineEdit>

#include "telvane/app/kestrin_dlg.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/discovery/device_record.h"
#include "telvane/libraries/device_library_set.h"
#include "telvane/libraries/pellora_library.h"
#include "telvane/libraries/quillet_library.h"
#include "telvane/netconfig/change_channel.h"
#include "telvane/skin/ip_address_edit.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"

namespace telvane {

void CKestrinDlg::createModifyCommand() {
  IDeviceLibraries* libraries = options_.deviceLibraries;
  if (libraries == nullptr) {
    deviceLibraries_ = std::make_unique<CDeviceLibrarySet>(*pellora_, *quillet_);
    libraries = deviceLibraries_.get();
  }
  changeChannel_ = std::make_unique<CDiscoveryChangeChannel>(search_->discovery());
  modify_ = std::make_unique<CModifyIpCommand>(mode_, *this, *changeChannel_, *libraries, sessions_);
  auto loginResult = [this](Message& m) {
    if (m.id == WM_APP_LOGIN_OK)
      modify_->onLoginOk();
    else
      modify_->onLoginFailed();
  };
  dispatch_.routeLogin(PendingLogin::QuilletModify, this, loginResult);
  dispatch_.routeLogin(PendingLogin::PelloraChange, this, loginResult);
  // One handler for a lost Quillet link, whichever command held the session: it logs out, clears
  // the upgrade request and says "Connect fail!" unless an upgrade notice came first.
  dispatch_.route(WM_APP_DISCONNECTED, this, [this](Message&) { modify_->onDisconnected(sessions_.upgradeState); });
}

void CKestrinDlg::onModifyIp() {
  if (modify_) modify_->onModifyIp();
}

void CKestrinDlg::logoutLibraries() {
  IDeviceLibraries* libraries = options_.deviceLibraries ? options_.deviceLibraries : deviceLibraries_.get();
  if (sessions_.pelloraSession != 0) {
    if (libraries) libraries->pelloraLogout(sessions_.pelloraSession);
    sessions_.pelloraSession = 0;
  }
  if (sessions_.quilletSession != 0) {
    if (libraries) libraries->quilletLogout(sessions_.quilletSession);
    sessions_.quilletSession = 0;
  }
  // Sessions this window opened and no longer names (none, normally): their callbacks would reach
  // a window that is going away.
  if (pellora_) pellora_->logoutAll();
  if (quillet_) quillet_->logoutAll();
}

SelectedDevice CKestrinDlg::readPanel() {
  updateData(true);
  return selected_;
}

void CKestrinDlg::writePanel(const SelectedDevice& values) {
  selected_ = values;
  updateData(false);
}

void CKestrinDlg::refreshPanel() { updateData(false); }

std::string CKestrinDlg::typeTextOfRow(int row) {
  if (mode_ != SearchMode::New || row < 0 || row >= list_->rowCount()) return {};
  return list_->text(row, new_column::Type);
}

void CKestrinDlg::setAddressControl(uint32_t address) { ipEdit_->setAddress(address); }

void CKestrinDlg::focusUserName() { userNameEdit_->setFocus(); }

void CKestrinDlg::clearUpgradeRequest() {
  upgrading_ = 0;
  upgradeRequested_ = 0;
  upgradePanel_->setFilePath(QString());
  upgradePanel_->setPassword(QString());
  upgradePanel_->writeControls();
}

}  // namespace telvane
