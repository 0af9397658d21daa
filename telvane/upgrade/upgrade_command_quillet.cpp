// The upgrade through Quillet: a login whose result comes back as a window message, then
// QV_NET_Upgrade, whose progress and result come back as messages 16026-16028.
#include "platform/text_codec.h"
#include "telvane/upgrade/upgrade_command.h"
#include "telvane/upgrade/upgrade_texts.h"

namespace telvane {

// Records the upgrade as the pending login action and builds the login from the stored panel
// values and the selected device. The outcome arrives later through onLoginResult.
void CUpgradeCommand::startQuillet(const UpgradeMethod& method) {
  host_.pendingLoginAction() = kPendingLoginUpgrade;
  host_.loginFlag() = method.loginFlag;
  QuilletLoginRequest request;
  request.password = stored_.password;
  request.deviceAddress = host_.selectedDevice().ipText;
  request.webPort = host_.selectedDevice().webPort;
  request.userName = stored_.userName;
  request.loginFlag = method.loginFlag;
  // With no Quillet library the session is 0, yet quilletPending_ is still set. onLoginResult then
  // finds no session and clears it.
  host_.quilletLogin() = methods_.quillet ? methods_.quillet->login(request) : 0;
  quilletPending_ = true;
  updateActivity();
}

void CUpgradeCommand::onLoginResult(int accepted) {
  if (shutDown_) return;
  // Re-reads the edits, so the package path used is whatever the panel holds now.
  stored_ = frontEnd_.readControls();
  if (accepted) {
    const int32_t session = host_.quilletLogin();
    // Starts only when the session exists and the library returns non-zero. From then on progress
    // arrives through onUpgradeState.
    if (session != 0 && methods_.quillet &&
        methods_.quillet->upgrade(session, platform::utf8ToAnsi(stored_.filePath)) != 0) {
      host_.upgrading() = 1;
    } else {
      // Not started: nothing is said and the panel stays requested.
      quilletPending_ = false;
    }
  } else {
    quilletPending_ = false;
    clearUpgrading();
    host_.upgradeRequested() = 0;
    // Cleared before refresh, so the panel shows an empty password after a rejected login.
    stored_.password.clear();
    refresh();
    frontEnd_.showMessage(upgrade_text::kPasswordError);
  }
  updateActivity();
}

void CUpgradeCommand::onUpgradeState(int state) {
  if (shutDown_) return;
  host_.upgradeState() = state;
  quilletStateHandler();
}

// Logs out and resets every flag and input, so the next Upgrade click starts from nothing.
void CUpgradeCommand::endQuilletSession() {
  if (methods_.quillet) methods_.quillet->logout(host_.quilletLogin());
  host_.quilletLogin() = 0;
  quilletPending_ = false;
  clearUpgrading();
  host_.upgradeRequested() = 0;
  clearInputs();
  refresh();
}

void CUpgradeCommand::quilletStateHandler() {
  // Case 0 is progress and case 2 is failure; both set the state to -1 once handled. Case 1 ends
  // the session and leaves the state at 1.
  switch (host_.upgradeState()) {
    case 0:
      frontEnd_.showProgress(ProgressView::active(host_.quilletProgressValue(), UpgradePhase::Upload));
      host_.upgradeState() = -1;
      break;
    case 1:
      frontEnd_.showProgress(ProgressView::complete());
      endQuilletSession();
      break;
    case 2:
      host_.upgradeState() = -1;
      frontEnd_.showProgress(ProgressView::active(0, UpgradePhase::None));
      endQuilletSession();
      frontEnd_.showMessage(upgrade_text::kQuilletUpgradeFailed);
      break;
    default:
      break;
  }
  updateActivity();
}

void CUpgradeCommand::onDisconnected() {
  if (shutDown_) return;
  // Once any upgrade notice has been handled a lost connection is not the upgrade's concern.
  if (host_.upgradeState() != 0) return;
  // A reference, so zeroing it clears the host's session.
  int32_t& session = host_.quilletLogin();
  if (session != 0) {
    if (methods_.quillet) methods_.quillet->logout(session);
    session = 0;
  }
  quilletPending_ = false;
  clearUpgrading();
  host_.upgradeRequested() = 0;
  clearInputs();
  refresh();
  frontEnd_.showMessage(upgrade_text::kConnectFailed);
  updateActivity();
}

}  // namespace telvane
