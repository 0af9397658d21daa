// The upgrade panel's place in the main window, and the login and upgrade results that the
// device libraries post back.
#include "telvane/app/kestrin_dlg.h"
#include "telvane/outside/quillet.h"
#include "telvane/skin/png_button.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"

namespace telvane {

namespace {
constexpr int kPanelWidth = 250;
constexpr int kPanelHeight = 400;

enum PendingLogin : int { kLoginForModify = 1, kLoginForUpgrade = 2, kLoginForPelloraChange = 3 };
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

void CKestrinDlg::handleLoginOk() {
  // The continuations (the modify through the library, the panel's login step, the Pellora
  // change) are chosen here by pendingLoginAction_ once they exist.
}

void CKestrinDlg::handleLoginFailed() {
  switch (pendingLoginAction_) {
    case kLoginForModify: showMessage(QStringLiteral("Password error!")); break;
    case kLoginForPelloraChange: showMessage(QStringLiteral("Modify Failed")); break;
    default: break;
  }
}

void CKestrinDlg::handleUpgradeState(int state) {
  upgradeState_ = state;
  // The panel's state handler follows with the library upgrade.
}

void CKestrinDlg::handleDisconnected() {
  if (upgradeState_ != 0) return;
  if (quilletLogin_ != 0) {
    QV_NET_Logout(quilletLogin_);
    quilletLogin_ = 0;
  }
  upgrading_ = 0;
  upgradeRequested_ = 0;
  upgradePanel_->setFilePath(QString());
  upgradePanel_->setPassword(QString());
  upgradePanel_->writeControls();
  updateData(false);
  showMessage(QStringLiteral("Connect fail!"));
}

}  // namespace telvane
