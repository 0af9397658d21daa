// The upgrade panel's place in the main window, and the upgrade events that Quillet posts back
// (the window handles them until the upgrade command takes over their routes).
#include "telvane/app/kestrin_dlg.h"
#include "telvane/outside/quillet.h"
#include "telvane/skin/png_button.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"

namespace telvane {

namespace {
constexpr int kPanelWidth = 250;
constexpr int kPanelHeight = 400;
}  // namespace

void CKestrinDlg::createUpgradePanel() {
  upgradePanel_ = new CDlgUpgrade(this);
  upgradePanel_->setOwner(this);
  upgradePanel_->initDialog();
  upgradePanel_->hide();
  // Below the "Modify" tab, in the right-hand area.
  const QPoint topLeft = modifyTab_->geometry().bottomLeft() + QPoint(0, 1);
  upgradePanel_->setGeometry(QRect(topLeft, QSize(kPanelWidth, kPanelHeight)));
}

void CKestrinDlg::routeUpgradeMessages() {
  dispatch_.route(WM_APP_UPGRADE_STATE0, this, [this](Message&) { handleUpgradeState(0); });
  dispatch_.route(WM_APP_UPGRADE_STATE1, this, [this](Message&) { handleUpgradeState(1); });
  dispatch_.route(WM_APP_UPGRADE_STATE2, this, [this](Message&) { handleUpgradeState(2); });
  dispatch_.route(WM_APP_DISCONNECTED, this, [this](Message&) { handleDisconnected(); });
}

void CKestrinDlg::handleUpgradeState(int state) {
  sessions_.upgradeState = state;
  // The panel's state handler follows with the library upgrade.
}

void CKestrinDlg::handleDisconnected() {
  if (sessions_.upgradeState != 0) return;
  if (sessions_.quilletSession != 0) {
    QV_NET_Logout(sessions_.quilletSession);
    sessions_.quilletSession = 0;
  }
  upgrading_ = 0;
  upgradeRequested_ = 0;
  upgradePanel_->setFilePath(QString());
  upgradePanel_->setPassword(QString());
  upgradePanel_->writeControls();
  updateData(false);
  showMessage("Connect fail!");
}

}  // namespace telvane
