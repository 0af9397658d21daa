#pragma once
// The window's Batch Modify IP: the rows chosen in the list get consecutive addresses from a start
// address with one mask, gateway, DNS and password. The plan (device -> new address) is shown and
// made again as the fields change; nothing goes out before Start and its one confirmation. The
// core's batch runner then changes the devices one after another on the window's message loop
// while the Result column fills in.
#include <QDialog>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "telvane/command/prompt.h"
#include "telvane/netconfig/batch_modify_runner.h"

class CIpAddressEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace telvane {

// What the batch works with, all of it the window's: its list and the rows chosen there, the edit
// panel's values, the Modify IP command's channel, libraries and login state, the loop that
// delivers posted messages, and the prompt that asks the confirmation.
struct BatchModifyContext {
  SearchMode mode = SearchMode::New;
  const IDeviceList& rows;
  std::vector<int> selectedRows;
  SelectedDevice panel;
  IChangeChannel& channel;
  IDeviceLibraries& libraries;
  LoginSessions& sessions;
  CMessageDispatch& dispatch;
  IMessageTarget& target;
  IPrompt& prompt;
};

class CBatchModifyDialog : public QDialog, public IBatchModifyObserver {
  Q_OBJECT
 public:
  // Each control's object name is its id.
  enum ControlId : int {
    kStartAddress = 1000,
    kMask = 1001,
    kGateway = 1002,
    kDns = 1003,
    kUserName = 1004,
    kPassword = 1005,
    kPlanTable = 1006,
    kRefusals = 1007,
    kStart = 1008,
    kClose = 1009,
    kSummary = 1010,
  };
  enum Column : int { kNumberColumn = 0, kMacColumn, kCurrentColumn, kNewColumn, kResultColumn, kColumnCount };
  // Results of devices the batch did not reach because the user stopped it.
  static constexpr const char* kNotRun = "Not run (stopped)";

  CBatchModifyDialog(BatchModifyContext context, QWidget* parent);
  ~CBatchModifyDialog() override;

  // The plan of the fields as they are now (the one that runs, once started).
  const BatchPlan& plan() const { return plan_; }
  BatchSettings settings() const;
  bool running() const { return runner_ && runner_->running(); }
  // A run was started and has ended (all devices, or stopped).
  bool ended() const { return ended_; }
  // One slot per plan entry, filled as the devices finish.
  const std::vector<std::optional<BatchOutcome>>& outcomes() const { return outcomes_; }
  void setLoginBound(std::chrono::milliseconds bound) { loginBound_ = bound; }
  QWidget* control(int id) const;

  // Start: the one confirmation, then the run. Nothing happens for a refused plan.
  void onStart();
  // Close, Escape or the title bar: while devices are being changed, asks whether to stop after
  // the current one; the dialog closes once no device is in the middle of its change.
  void reject() override;

  // IBatchModifyObserver
  void deviceStarted(size_t entry) override;
  void deviceFinished(size_t entry, const BatchOutcome& outcome) override;
  void batchFinished() override;
  void verificationStarted(size_t devices) override;

 private:
  void createControls();
  void prefill();
  void replan();
  void showPlan();
  void setResult(size_t entry, const QString& text, std::optional<bool> success);
  void onLoginTick();
  void stopIfIdle();
  void endRun();
  void showSummary();

  BatchModifyContext context_;
  std::vector<BatchTarget> targets_;
  BatchPlan plan_;
  BatchSettings runSettings_;
  std::vector<std::optional<BatchOutcome>> outcomes_;
  std::unique_ptr<CBatchModifyRunner> runner_;
  std::chrono::milliseconds loginBound_{30000};
  bool stopRequested_ = false;
  bool ended_ = false;

  CIpAddressEdit* startEdit_ = nullptr;
  CIpAddressEdit* maskEdit_ = nullptr;
  CIpAddressEdit* gatewayEdit_ = nullptr;
  CIpAddressEdit* dnsEdit_ = nullptr;
  QLineEdit* userEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* refusals_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QTimer* loginTimer_ = nullptr;
};

}  // namespace telvane
