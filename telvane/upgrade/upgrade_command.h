#pragma once
// The Upgrade command of the upgrade panel, without any toolkit: the input checks in their fixed
// order, the choice of method by type code, the start of each method, the messages that continue
// the library upgrades, and the endings common to all methods.
//
// Everything here runs on the user-interface thread. Worker threads and library callbacks only
// write progress counters and hand their results to that thread through the front end.
//
// Driving it:
//   - the panel's Upgrade button calls onUpgradeClicked();
//   - the window's dispatch offers messages 16024-16029 to handleMessage(), which reports whether
//     it took them (16024/16025 only while the pending login is the upgrade's);
//   - while the front end has been asked to tick, it calls onTick() every kUpgradeTickMs;
//   - Browse writes the chosen path into stored().filePath and refreshes the edits;
//   - the panel's destruction calls shutdown() (the destructor does too).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "telvane/upgrade/upgrade_interfaces.h"

namespace telvane {

class CUiMailbox;

class CUpgradeCommand {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // How long a Brennic login may take before it counts as refused.
  static constexpr std::chrono::seconds kBrennicLoginLimit{30};
  // How long the panel waits for a TCP worker when it is destroyed.
  static constexpr std::chrono::milliseconds kWorkerStopWait{2000};

  CUpgradeCommand(IUpgradeHost& host, IUpgradeFrontEnd& frontEnd, UpgradeMethods methods, Clock clock = {});
  ~CUpgradeCommand();
  CUpgradeCommand(const CUpgradeCommand&) = delete;
  CUpgradeCommand& operator=(const CUpgradeCommand&) = delete;

  // The panel's stored values (what the edits show after a refresh).
  UpgradePanelValues& stored() { return stored_; }
  // The path the running method uploads.
  const std::string& workerFilePath() const { return workerFilePath_; }

  void onUpgradeClicked();

  // Messages 16024-16029; false when the message is not the upgrade's to handle (16024/16025
  // while another login is pending, 16029 once an upgrade notice has been handled).
  bool handleMessage(uint32_t message);
  // The login continuation (1 login accepted, 0 refused) while the pending login is the upgrade's.
  void onLoginResult(int accepted);
  // Sets UpgradeState to `state` (0 progress, 1 completed, 2 failed) and runs the state handler.
  void onUpgradeState(int state);
  // Lost Quillet connection; acted on only before any upgrade notice was handled.
  void onDisconnected();

  void onTick();

  // Stops a running worker and closes the Brennic server. Runs once.
  void shutdown();

  // A method of this panel is in flight (TCP worker, Quillet login or upgrade, Brennic login or
  // update).
  bool busy() const;
  BrennicServer brennicServer() const { return brennicServer_; }

 private:
  struct BrennicLoginAttempt;
  struct BrennicUpdate;

  // Steps of the click.
  void refresh();
  void clearInputs();
  bool packageOpens() const;
  bool upgradeRunning() const;
  void startQuillet(const UpgradeMethod& method);
  void startTcp(const UpgradeMethod& method, int32_t typeCode);
  void startBrennic();

  // Endings.
  void succeed();
  void tcpWorkerEnded(int result, TcpVariant variant);
  void quilletStateHandler();
  void endQuilletSession();
  // Clears `upgrading` unless a TCP worker of this panel still runs.
  void clearUpgrading();

  void brennicLoginFinished(const std::shared_ptr<BrennicLoginAttempt>& attempt);
  void brennicLoginRefused();
  void brennicLoginTimedOut();
  void abandonBrennicLogin();
  void brennicUpdateEnded(const std::shared_ptr<BrennicUpdate>& update, int percent);

  void showIfUpdated(const CUpgradeProgress& progress, uint32_t& shownVersion);
  void updateActivity();

  IUpgradeHost& host_;
  IUpgradeFrontEnd& frontEnd_;
  UpgradeMethods methods_;
  Clock clock_;
  std::shared_ptr<CUiMailbox> mailbox_;

  UpgradePanelValues stored_;
  std::string workerFilePath_;
  std::shared_ptr<UpgradeWorkerShare> share_;

  bool tcpRunning_ = false;
  bool quilletPending_ = false;  // login sent or upgrade accepted, no ending yet
  uint32_t tcpShownVersion_ = 0;

  BrennicServer brennicServer_ = 0;
  std::shared_ptr<BrennicLoginAttempt> brennicLogin_;
  std::chrono::steady_clock::time_point brennicLoginDeadline_{};
  std::thread brennicLoginThread_;
  std::shared_ptr<BrennicUpdate> brennicUpdate_;

  bool ticking_ = false;
  bool wasBusy_ = false;
  bool shutDown_ = false;
};

}  // namespace telvane
