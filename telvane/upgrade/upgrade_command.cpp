/*
 * Runs the Upgrade click as a chain of checks, each ending with a message and usually a reset of
 * the request flag, then picks a method from the device type code and starts it. The TCP method
 * hands a job to the worker set, whose result comes back through the mailbox to tcpWorkerEnded;
 * tcpRunning_ keeps the host's upgrading counter set for as long as that worker lives. onTick
 * copies new progress samples to the front end and checks the Brennic login deadline, and
 * updateActivity reports changes of ticking and busy. shutdown closes the mailbox before stopping
 * the worker, so no ending reaches the front end after it.
 */
#include "telvane/upgrade/upgrade_command.h"

#include <filesystem>
#include <fstream>

#include "platform/text_codec.h"
#include "telvane/command/window_messages.h"
#include "telvane/upgrade/tcp_upgrade_result.h"
#include "telvane/upgrade/ui_mailbox.h"
#include "telvane/upgrade/upgrade_command_parts.h"
#include "telvane/upgrade/upgrade_texts.h"

namespace telvane {

namespace {
// The last octet of 0 or 255 means no row has been chosen.
bool deviceChosen(uint32_t oldIp) {
  // With 0xC0A8010A the low byte is 10, so a device counts as chosen; 0xC0A80100 and 0xC0A801FF do
  // not.
  const uint32_t last = oldIp & 0xFF;
  return last != 0 && last != 255;
}
}  // namespace

// Without a clock steady_clock is used; the mailbox's poster keeps the front end by pointer and is
// dropped by close.
CUpgradeCommand::CUpgradeCommand(IUpgradeHost& host, IUpgradeFrontEnd& frontEnd, UpgradeMethods methods, Clock clock)
    : host_(host),
      frontEnd_(frontEnd),
      methods_(std::move(methods)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      mailbox_(
          CUiMailbox::create([fe = &frontEnd](std::function<void()> task) { fe->postToUiThread(std::move(task)); })),
      share_(std::make_shared<UpgradeWorkerShare>()) {}

CUpgradeCommand::~CUpgradeCommand() { shutdown(); }

void CUpgradeCommand::refresh() { frontEnd_.writeControls(stored_); }

void CUpgradeCommand::clearInputs() {
  stored_.filePath.clear();
  stored_.password.clear();
}

void CUpgradeCommand::clearUpgrading() {
  // A running TCP worker set the flag and only its own ending may clear it; otherwise a second
  // upload could start against a device that is still taking the first.
  if (!tcpRunning_) host_.upgrading() = 0;
}

bool CUpgradeCommand::upgradeRunning() const { return host_.upgrading() != 0 || tcpRunning_; }

bool CUpgradeCommand::packageOpens() const {
  // The UTF-8 text is turned into a u8string, so the path is built from UTF-8 rather than from the
  // narrow locale encoding.
  const std::filesystem::path path(std::u8string(stored_.filePath.begin(), stored_.filePath.end()));
  std::error_code ec;
  // A directory is rejected before the open test; the error_code form keeps an inaccessible path
  // from throwing.
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream file(path);
  return file.is_open();
}

void CUpgradeCommand::onUpgradeClicked() {
  if (shutDown_) return;
  namespace text = upgrade_text;
  int& requested = host_.upgradeRequested();

  // Every later check and refresh works on this copy of the controls.
  stored_ = frontEnd_.readControls();

  if (!deviceChosen(host_.selectedDevice().oldIp)) {
    frontEnd_.showMessage(text::kChooseDevice);
    requested = 0;
    return;
  }
  if (stored_.filePath.empty()) {
    frontEnd_.showMessage(text::kSelectFile);
    requested = 0;
    return;
  }
  // The file is tested only while no request is pending; with requested already 1 the check is
  // skipped.
  if (requested == 0 && !packageOpens()) {
    requested = 0;
    frontEnd_.showMessage(text::kInvalidFile);
    stored_.filePath.clear();
    refresh();
    return;
  }
  if (stored_.userName != text::kAdministrator) {
    frontEnd_.showMessage(text::kAdminAccount);
    stored_.userName.clear();
    refresh();
    frontEnd_.focusUserName();
    return;
  }
  // Counted in UTF-16 units, so a character outside the basic plane counts as two.
  if (platform::utf16Length(stored_.password) > text::kMaxPasswordLength) {
    frontEnd_.showMessage(text::kPasswordTooLong);
    stored_.password.clear();
    refresh();
    return;
  }

  // Set before the method is chosen; the refused and password-error paths put it back to 0.
  requested = 1;
  const int32_t typeCode = parseTypeCode(host_.selectedDevice().type);
  const UpgradeMethod method = chooseUpgradeMethod(typeCode);

  if (method.kind == UpgradeMethodKind::Refused) {
    frontEnd_.showMessage(text::kOnvifRefused);
    requested = 0;
    clearInputs();
    refresh();
    return;
  }
  // Quillet needs neither the password nor the web login, so it starts before those checks.
  if (method.kind == UpgradeMethodKind::Quillet) {
    if (upgradeRunning())
      frontEnd_.showMessage(text::kUpgrading);
    else
      startQuillet(method);
    return;
  }
  if (stored_.password.empty()) {
    clearUpgrading();
    requested = 0;
    stored_.password.clear();
    refresh();
    frontEnd_.showMessage(text::kPasswordError);
    return;
  }
  // This comes after the empty-password check, so an empty password is reported even while another
  // upgrade runs.
  if (upgradeRunning()) {
    frontEnd_.showMessage(text::kUpgrading);
    return;
  }
  // A zero from the host's login check counts as refused.
  if (host_.verifyWebLogin(stored_.userName, stored_.password) == 0) {
    clearUpgrading();
    requested = 0;
    stored_.password.clear();
    refresh();
    frontEnd_.showMessage(text::kPasswordError);
    return;
  }
  if (method.kind == UpgradeMethodKind::Brennic)
    startBrennic();
  else
    startTcp(method, typeCode);
}

void CUpgradeCommand::startTcp(const UpgradeMethod& method, int32_t typeCode) {
  share_->progress.reset();
  // The version of the reset counter is remembered, so onTick draws nothing until the worker
  // writes a new sample.
  tcpShownVersion_ = share_->progress.sample().version;
  // A copy, so edits, Browse or clearInputs during the run do not change the path being uploaded.
  workerFilePath_ = stored_.filePath;
  host_.upgrading() = 1;

  TcpUpgradeJob job;
  job.variant = method.variant;
  job.followUp = method.followUp;
  job.typeCode = typeCode;
  job.deviceAddress = host_.selectedDevice().ipText;
  job.webPort = host_.selectedDevice().webPort;
  job.filePath = workerFilePath_;
  job.userName = stored_.userName;
  job.password = stored_.password;

  // Set before the start, so clearUpgrading leaves upgrading at 1 while the worker runs.
  tcpRunning_ = true;
  const TcpVariant variant = method.variant;
  // Runs on the worker thread; the mailbox is held by value, so after shutdown has closed it the
  // posted task is dropped instead of reaching this command.
  auto done = [this, mailbox = mailbox_, variant](int result) {
    mailbox->post([this, result, variant] { tcpWorkerEnded(result, variant); });
  };
  if (!methods_.tcp || !methods_.tcp->start(job, share_, std::move(done))) {
    // A failed start ends at once through the same path a worker's ending takes, showing the
    // upload-failed text for -1.
    tcpWorkerEnded(tcp_upgrade_result::kWorkerNotStarted, variant);
    return;
  }
  updateActivity();
}

void CUpgradeCommand::succeed() {
  frontEnd_.showProgress(ProgressView::complete());
  clearUpgrading();
  host_.upgradeRequested() = 0;
  clearInputs();
  refresh();
}

void CUpgradeCommand::tcpWorkerEnded(int result, TcpVariant variant) {
  // Cleared first, so the clearUpgrading calls below do reset the upgrading counter.
  tcpRunning_ = false;
  if (result == tcp_upgrade_result::kSuccess) {
    succeed();
  } else if (variant == TcpVariant::PlainStream) {
    frontEnd_.showMessage(tcpUpgradeResultMessage(result));
    clearUpgrading();
    host_.upgradeRequested() = 0;
    clearInputs();
    frontEnd_.showProgress(ProgressView::active(0, UpgradePhase::None));
    refresh();
  } else {
    frontEnd_.showProgress(ProgressView::active(0, UpgradePhase::None));
    clearInputs();
    clearUpgrading();
    host_.upgradeRequested() = 0;
    refresh();
    frontEnd_.showMessage(tcpUpgradeResultMessage(result));
  }
  updateActivity();
}

bool CUpgradeCommand::handleMessage(uint32_t message) {
  switch (message) {
    case WM_APP_LOGIN_OK:
    case WM_APP_LOGIN_FAILED:
      if (host_.pendingLoginAction() != kPendingLoginUpgrade) return false;
      onLoginResult(message == WM_APP_LOGIN_OK ? 1 : 0);
      return true;
    case WM_APP_UPGRADE_STATE0:
    case WM_APP_UPGRADE_STATE1:
    case WM_APP_UPGRADE_STATE2:
      // The state is the offset from STATE0, so STATE2 gives 2.
      onUpgradeState(static_cast<int>(message - WM_APP_UPGRADE_STATE0));
      return true;
    case WM_APP_DISCONNECTED:
      // Shared with the other commands that hold Quillet sessions: the upgrade's only until its
      // first notice has been handled (UpgradeState 0), as its handler acts only then.
      if (shutDown_ || host_.upgradeState() != 0) return false;
      onDisconnected();
      return true;
    default:
      return false;
  }
}

void CUpgradeCommand::showIfUpdated(const CUpgradeProgress& progress, uint32_t& shownVersion) {
  const CUpgradeProgress::Sample s = progress.sample();
  if (s.version == shownVersion) return;
  shownVersion = s.version;
  frontEnd_.showProgress(ProgressView::active(s.position, s.phase));
}

void CUpgradeCommand::onTick() {
  if (shutDown_) return;
  if (tcpRunning_) showIfUpdated(share_->progress, tcpShownVersion_);
  if (brennicUpdate_) showIfUpdated(brennicUpdate_->progress, brennicUpdate_->shownVersion);
  // Compared with the injected clock, so a test clock can bring on the login timeout.
  if (brennicLogin_ && clock_() >= brennicLoginDeadline_) brennicLoginTimedOut();
  updateActivity();
}

bool CUpgradeCommand::busy() const { return tcpRunning_ || quilletPending_ || brennicLogin_ || brennicUpdate_; }

void CUpgradeCommand::updateActivity() {
  if (shutDown_) return;
  // A pending Quillet login or upgrade makes the panel busy but needs no ticks.
  const bool tick = tcpRunning_ || brennicLogin_ || brennicUpdate_;
  // The front end hears only of changes, so repeated calls make no repeated calls to it.
  if (tick != ticking_) {
    ticking_ = tick;
    frontEnd_.setTicking(tick);
  }
  const bool nowBusy = busy();
  if (nowBusy != wasBusy_) {
    wasBusy_ = nowBusy;
    frontEnd_.busyChanged(nowBusy);
  }
}

void CUpgradeCommand::shutdown() {
  // The guard turns the destructor's call after the panel's own into a no-op.
  if (shutDown_) return;
  shutDown_ = true;
  // Tasks still queued for this command are dropped from here on; the front end is not called.
  mailbox_->close();
  // With the flag at 0 the worker's progress sink also asks it to stop at its next progress
  // change.
  share_->runFlag = 0;
  // The stop waits at most kWorkerStopWait, 2 seconds; a worker still running then finishes on a
  // thread of its own.
  if (tcpRunning_ && methods_.tcp) methods_.tcp->stop(kWorkerStopWait);
  abandonBrennicLogin();
  if (brennicServer_ != 0 && methods_.brennic) methods_.brennic->closeServer(brennicServer_);
  brennicServer_ = 0;
}

}  // namespace telvane
