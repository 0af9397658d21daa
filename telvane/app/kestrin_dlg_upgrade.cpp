// The upgrade in the main window: the panel under the tabs with the upgrade command behind its
// button, the window's side of that command (selected device, busy flags, library logins, the
// web-interface check), and the messages the libraries post back for it.
#include "telvane/app/kestrin_dlg.h"
#include "telvane/libraries/brennic_library.h"
#include "telvane/libraries/quillet_library.h"
#include "telvane/netconfig/web_login.h"
#include "telvane/skin/png_button.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"
#include "telvane/upgrade/tcp_upgrade_workers.h"

namespace telvane {

namespace {
constexpr int kPanelWidth = 250;
constexpr int kPanelHeight = 400;
}  // namespace

UpgradeMethods CKestrinDlg::upgradeMethods() {
  if (options_.upgradeMethods) return options_.upgradeMethods();
  if (!quillet_) quillet_ = std::make_shared<CQuilletLibrary>(*this, sessions_);
  return UpgradeMethods{std::make_shared<CTcpUpgradeWorkers>(), quillet_, std::make_shared<CBrennicLibrary>()};
}

void CKestrinDlg::createUpgradePanel() {
  upgradePanel_ = new CDlgUpgrade(this);
  upgradePanel_->setOwner(this);
  upgradePanel_->setMessageBox([this](QWidget*, const QString& text) { options_.messageBox(this, text); });
  upgradePanel_->initDialog();
  upgradePanel_->attachCommand(*this, upgradeMethods());
  upgradePanel_->hide();
  upgradePanel_->resize(kPanelWidth, kPanelHeight);
  // In the right-hand area, just below the tab images (their lower edge carries the open tab's
  // accent), and kept there when the images size the tabs.
  upgradePanel_->placeBelow(modifyTab_, upgradeTab_);
}

void CKestrinDlg::routeUpgradeMessages() {
  auto toCommand = [this](Message& m) {
    if (CUpgradeCommand* command = upgradePanel_ ? upgradePanel_->command() : nullptr) command->handleMessage(m.id);
  };
  for (uint32_t id : {WM_APP_UPGRADE_STATE0, WM_APP_UPGRADE_STATE1, WM_APP_UPGRADE_STATE2})
    dispatch_.route(id, this, toCommand);
  dispatch_.routeLogin(PendingLogin::QuilletUpgrade, this, toCommand);
  // A lost Quillet link concerns the upgrade only until its first notice (UpgradeState 0); after
  // that it is left to whoever else the dispatch offers it to.
  dispatch_.offer(WM_APP_DISCONNECTED, this, [this](Message& m) {
    CUpgradeCommand* command = upgradePanel_ ? upgradePanel_->command() : nullptr;
    return command != nullptr && command->handleMessage(m.id);
  });
}

int CKestrinDlg::verifyWebLogin(const std::string& userName, const std::string& password) {
  WebLoginInputs inputs{userName, password, selected_.ipText, selected_.webPort, selected_.model};
  std::string token;
  return VerifyWebLogin(inputs, token, nullptr);
}

}  // namespace telvane
