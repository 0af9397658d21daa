// The upgrade through Brennic: a package-name check, a login on a short-lived thread that the
// user-interface thread waits for without blocking (bounded in time), then BRN_UpdateServer, whose
// progress callback may run on any thread.
#include <system_error>

#include "platform/text_codec.h"
#include "telvane/upgrade/brennic_package.h"
#include "telvane/upgrade/ui_mailbox.h"
#include "telvane/upgrade/upgrade_command_parts.h"
#include "telvane/upgrade/upgrade_texts.h"

namespace telvane {

namespace {
std::string brennicText(const std::string& utf8) {
  std::string ansi = platform::utf8ToAnsi(utf8);
  if (ansi.size() > kBrennicTextLimit) ansi.resize(kBrennicTextLimit);
  return ansi;
}
}  // namespace

void CUpgradeCommand::startBrennic() {
  // One Brennic upgrade at a time: a second login or update against the same server would race
  // the first.
  if (brennicLogin_ || brennicUpdate_) {
    frontEnd_.showMessage(upgrade_text::kUpgrading);
    return;
  }
  // The name is judged as the device code page sees it.
  const std::string ansiPath = platform::utf8ToAnsi(stored_.filePath);
  if (ansiPath.size() > kBrennicPathLimit ||
      !brennicPackageFits(platform::ansiToUtf8(ansiPath), host_.selectedDevice().firmware)) {
    frontEnd_.showMessage(upgrade_text::kPackageError);
    return;
  }
  workerFilePath_ = stored_.filePath;
  // The previous update has ended; its server is not needed any more.
  if (brennicServer_ != 0 && methods_.brennic) methods_.brennic->closeServer(brennicServer_);
  brennicServer_ = 0;

  BrennicLogin login{brennicText(host_.selectedDevice().ipText), brennicText(stored_.userName),
                     brennicText(stored_.password)};
  auto attempt = std::make_shared<BrennicLoginAttempt>();
  if (!methods_.brennic) {
    brennicLoginRefused();
    return;
  }
  try {
    brennicLoginThread_ = std::thread([this, lib = methods_.brennic, attempt, login, mailbox = mailbox_] {
      const BrennicServer server = lib->openServer(login);
      const int registered = lib->registerMessageCallback(server);
      attempt->server = server;
      int expected = BrennicLoginAttempt::Waiting;
      const int outcome = registered == 0 ? BrennicLoginAttempt::Succeeded : BrennicLoginAttempt::Failed;
      if (attempt->state.compare_exchange_strong(expected, outcome))
        mailbox->post([this, attempt] { brennicLoginFinished(attempt); });
      else if (server != 0)
        lib->closeServer(server);  // the panel stopped waiting: nobody else will close it
    });
  } catch (const std::system_error&) {
    brennicLoginRefused();
    return;
  }
  brennicLogin_ = std::move(attempt);
  brennicLoginDeadline_ = clock_() + kBrennicLoginLimit;
  updateActivity();
}

void CUpgradeCommand::brennicLoginRefused() {
  frontEnd_.showMessage(upgrade_text::kBrennicLoginFailed);
  updateActivity();
}

void CUpgradeCommand::brennicLoginTimedOut() {
  int expected = BrennicLoginAttempt::Waiting;
  // Lost the race: the login has just finished and its result is on its way.
  if (!brennicLogin_->state.compare_exchange_strong(expected, BrennicLoginAttempt::Abandoned)) return;
  brennicLogin_.reset();
  if (brennicLoginThread_.joinable()) brennicLoginThread_.detach();
  brennicLoginRefused();
}

void CUpgradeCommand::abandonBrennicLogin() {
  if (!brennicLogin_) {
    if (brennicLoginThread_.joinable()) brennicLoginThread_.join();
    return;
  }
  int expected = BrennicLoginAttempt::Waiting;
  if (brennicLogin_->state.compare_exchange_strong(expected, BrennicLoginAttempt::Abandoned)) {
    if (brennicLoginThread_.joinable()) brennicLoginThread_.detach();
  } else {
    // Finished, but its result was not taken: its server is ours to close.
    if (brennicLoginThread_.joinable()) brennicLoginThread_.join();
    if (brennicLogin_->server != 0 && methods_.brennic) methods_.brennic->closeServer(brennicLogin_->server);
  }
  brennicLogin_.reset();
}

void CUpgradeCommand::brennicLoginFinished(const std::shared_ptr<BrennicLoginAttempt>& attempt) {
  if (attempt != brennicLogin_) return;
  brennicLogin_.reset();
  if (brennicLoginThread_.joinable()) brennicLoginThread_.join();
  if (attempt->state.load() != BrennicLoginAttempt::Succeeded) {
    if (attempt->server != 0) methods_.brennic->closeServer(attempt->server);
    brennicLoginRefused();
    return;
  }
  brennicServer_ = attempt->server;

  auto update = std::make_shared<BrennicUpdate>();
  update->shownVersion = update->progress.sample().version;
  brennicUpdate_ = update;
  auto progress = [this, update, mailbox = mailbox_](int percent, bool ended) {
    update->progress.store(percent, UpgradePhase::Upload);
    if ((ended || percent == 100) && !update->ended.exchange(true))
      mailbox->post([this, update, percent] { brennicUpdateEnded(update, percent); });
  };
  const int started = methods_.brennic->updateServer(brennicServer_, platform::utf8ToAnsi(workerFilePath_), progress);
  if (started != 0) {
    brennicUpdate_.reset();
    frontEnd_.showProgress(ProgressView::active(0, UpgradePhase::None));
    host_.upgradeRequested() = 0;
    clearInputs();
    refresh();
    frontEnd_.showMessage(upgrade_text::kUpgradeFailed);
  }
  updateActivity();
}

void CUpgradeCommand::brennicUpdateEnded(const std::shared_ptr<BrennicUpdate>& update, int percent) {
  if (update != brennicUpdate_) return;
  brennicUpdate_.reset();
  if (percent >= 100) {
    frontEnd_.showProgress(ProgressView::idle());
  } else {
    // The library ended the update short of 100: that is a failed upgrade, not a finished one.
    frontEnd_.showProgress(ProgressView::active(0, UpgradePhase::None));
    host_.upgradeRequested() = 0;
    clearInputs();
    refresh();
    frontEnd_.showMessage(upgrade_text::kUpgradeFailed);
  }
  updateActivity();
}

}  // namespace telvane
