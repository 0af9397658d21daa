// The upgrade in the main window: the panel under the tabs with the upgrade command behind its
// button, the window's side of that command (selected device, busy flags, library logins, the
// web-interface check), and the messages the libraries post back for it.
#include "telvane/app/kestrin_dlg.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/libraries/brennic_library.h"
#include "telvane/libraries/quillet_library.h"
#include "telvane/netconfig/web_login.h"
#include "telvane/skin/png_button.h"
#include "telvane/upgrade/batch_device_row.h"
#include "telvane/upgrade/gui/batch_upgrade_dialog.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"
#include "telvane/upgrade/tcp_upgrade_workers.h"
#include "telvane/upgrade/upgrade_texts.h"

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

void CKestrinDlg::onBatchUpgrade() {
  const std::vector<int> rows = selectedListRows();
  if (rows.empty()) {
    options_.messageBox(this, QString::fromUtf8(upgrade_text::kChooseDevice.data(),
                                                static_cast<qsizetype>(upgrade_text::kChooseDevice.size())));
    return;
  }
  // The panel's own upgrade may be sending to one of these devices right now.
  const CUpgradeCommand* single = upgradePanel_ ? upgradePanel_->command() : nullptr;
  if (upgrading_ != 0 || (single != nullptr && single->busy())) {
    options_.messageBox(this, QString::fromUtf8(upgrade_text::kUpgrading.data(),
                                                static_cast<qsizetype>(upgrade_text::kUpgrading.size())));
    return;
  }
  std::vector<SelectedDevice> devices;
  for (int row : rows) {
    std::vector<std::string> texts;
    for (int c = 0; c < list_->columnCount(); ++c) texts.push_back(list_->text(row, c));
    devices.push_back(upgradeTargetOfRow(mode_, texts, row));
  }
  BatchUpgradeServices services;
  // Each device gets its own adapters: its Quillet events reach its own session, never the
  // window's pending login.
  services.methods = [hook = options_.upgradeMethods](IMessageTarget& target, LoginSessions& sessions) {
    if (hook) return hook();
    return UpgradeMethods{std::make_shared<CTcpUpgradeWorkers>(), std::make_shared<CQuilletLibrary>(target, sessions),
                          std::make_shared<CBrennicLibrary>()};
  };
  services.webLogin = [](const SelectedDevice& device, const std::string& userName, const std::string& password) {
    WebLoginInputs inputs{userName, password, device.ipText, device.webPort, device.model};
    std::string token;
    return VerifyWebLogin(inputs, token, nullptr);
  };
  auto* dialog = new CBatchUpgradeDialog(std::move(devices), std::move(services), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->show();
}

}  // namespace telvane
