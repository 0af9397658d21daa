#pragma once
// One device of a batch upgrade: the panel's upgrade command, with this session standing in for
// the panel (its edits hold the batch's package, account and password; its message boxes are
// collected as the device's result; its bar is handed to the batch) and for the window (the
// device's row, its own busy flags and its own library login state). The thread that calls run()
// plays the user-interface thread of this one command: it runs what the worker hands over, the
// messages the libraries post, and the ticks.
//
// Every device has its own session, so nothing of one upgrade (flags, pending login, Quillet
// session, Brennic server) is shared with another running beside it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "telvane/command/login_sessions.h"
#include "telvane/command/message.h"
#include "telvane/upgrade/upgrade_command.h"

namespace telvane {

// The upgrade methods for one device, built for its session: library callbacks post to `target`
// and keep their login state in `sessions`.
using BatchMethodsFactory = std::function<UpgradeMethods(IMessageTarget& target, LoginSessions& sessions)>;
// VerifyWebLogin against one device: 1 when it accepts the credentials.
using BatchWebLoginCheck =
    std::function<int(const SelectedDevice& device, const std::string& userName, const std::string& password)>;

struct BatchDeviceOutcome {
  bool success = false;               // ended in the command's success ending
  std::vector<std::string> messages;  // the message box texts, in order
  bool timedOut = false;              // still running when the device's limit passed
  bool stopped = false;               // the batch was cancelled while it ran
};

class CBatchDeviceSession : public IUpgradeFrontEnd, public IUpgradeHost, public IMessageTarget {
 public:
  // Called on the session's thread with every look the bar takes.
  using ProgressSink = std::function<void(const ProgressView& view)>;

  CBatchDeviceSession(const SelectedDevice& device, BatchWebLoginCheck webLogin, ProgressSink progress);
  ~CBatchDeviceSession() override;
  CBatchDeviceSession(const CBatchDeviceSession&) = delete;
  CBatchDeviceSession& operator=(const CBatchDeviceSession&) = delete;

  // Clicks Upgrade with the panel holding `values` and runs until the command is idle again, the
  // limit passes or `stop` is set.
  BatchDeviceOutcome run(const BatchMethodsFactory& methods, const UpgradePanelValues& values,
                         std::chrono::milliseconds limit, const std::atomic<bool>& stop);

  // IMessageTarget: library callbacks, any thread.
  bool post(Message message) override;

  // IUpgradeFrontEnd
  void showMessage(std::string_view text) override { messages_.emplace_back(text); }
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
  int verifyWebLogin(const std::string& userName, const std::string& password) override;

 private:
  using Item = std::variant<Message, std::function<void()>>;
  bool queued();
  // Waits until something is queued or `until` passes, then runs everything queued.
  void runQueued(std::chrono::steady_clock::time_point until);

  SelectedDevice device_;
  BatchWebLoginCheck webLogin_;
  ProgressSink progress_;
  std::unique_ptr<CUpgradeCommand> command_;

  UpgradePanelValues controls_;
  std::vector<std::string> messages_;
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

}  // namespace telvane
