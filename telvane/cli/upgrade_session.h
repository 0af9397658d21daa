#pragma once
// One Upgrade click from the command line: the upgrade command of the desktop panel, with this
// session standing in for the panel (its edits are the command-line values, its message boxes
// lines on the output, its bar the progress printer) and for the window (the selected device,
// the busy flags and the library login state). The calling thread plays the user-interface
// thread: it runs what workers hand over, the messages libraries post, and the ticks.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "telvane/cli/progress_printer.h"
#include "telvane/command/login_sessions.h"
#include "telvane/command/message.h"
#include "telvane/upgrade/upgrade_command.h"

namespace telvane::cli {

struct UpgradeOutcome {
  bool success = false;               // ended in the success ending
  std::vector<std::string> messages;  // the message box texts, in order
  bool timedOut = false;              // still running when the session's limit passed
};

class CCliUpgradeSession : public IUpgradeFrontEnd, public IUpgradeHost, public IMessageTarget {
 public:
  // Far beyond any method's own bounds; only a library that never reports again reaches it.
  static constexpr auto kSessionLimit = std::chrono::minutes(30);

  CCliUpgradeSession(const SelectedDevice& device, std::ostream& messages, CProgressPrinter& progress);
  ~CCliUpgradeSession() override;

  // Clicks Upgrade with the panel holding `values` and runs until the command is idle again.
  UpgradeOutcome run(UpgradeMethods methods, const UpgradePanelValues& values,
                     std::chrono::milliseconds limit = kSessionLimit);

  // IMessageTarget: library callbacks, any thread.
  bool post(Message message) override;

  // IUpgradeFrontEnd
  void showMessage(std::string_view text) override;
  UpgradePanelValues readControls() override { return controls_; }
  void writeControls(const UpgradePanelValues& values) override { controls_ = values; }
  void focusUserName() override {}
  void showProgress(const ProgressView& view) override;
  void setTicking(bool on) override { ticking_ = on; }
  void postToUiThread(std::function<void()> task) override;

  // IUpgradeHost
  SelectedDevice& selectedDevice() override { return device_; }
  int& upgrading() override { return upgrading_; }
  int& upgradeRequested() override { return upgradeRequested_; }
  int& pendingLoginAction() override { return sessions_.pendingLoginAction; }
  int& loginFlag() override { return sessions_.loginFlag; }
  int& upgradeState() override { return sessions_.upgradeState; }
  int32_t& quilletLogin() override { return sessions_.quilletSession; }
  int quilletProgressValue() override { return sessions_.quilletProgress.load(); }

  // The library login state, for the Quillet adapter (whose callbacks post to this session).
  LoginSessions& loginSessions() { return sessions_; }
  int verifyWebLogin(const std::string& userName, const std::string& password) override;

 private:
  using Item = std::variant<Message, std::function<void()>>;
  void runItem(Item& item);
  // Waits until something is queued or `until` passes, then runs everything queued.
  void runQueued(std::chrono::steady_clock::time_point until);

  SelectedDevice device_;
  std::ostream& messages_;
  CProgressPrinter& progress_;
  std::unique_ptr<CUpgradeCommand> command_;

  UpgradePanelValues controls_;
  std::vector<std::string> shownMessages_;
  std::optional<ProgressView> lastView_;
  bool ticking_ = false;

  int upgrading_ = 0;
  int upgradeRequested_ = 0;
  LoginSessions sessions_;

  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Item> queue_;
  bool accepting_ = true;
};

}  // namespace telvane::cli
