#pragma once
// Runs a batch Modify IP plan: the single-device Modify IP command once per device, one device
// after another, each fed its row's values with the planned address and the batch's mask,
// gateway, DNS and password. A device's outcome is the last message its command showed ("Modify
// Success" is a success, any other text a failure); one failure does not stop the rest. Each
// device starts in a turn of its own of the front end's message loop, and a device whose command
// waits for a library login is finished only when that result arrives, so the front end stays
// responsive throughout.
//
// On the paths that get no answer (OldModify, and Modify after the web check or a Quillet login)
// "Modify Success" only says that the command went out. After the last device the runner
// therefore searches once more, the Search command's own requests repeated each second, and a
// device that does not answer with its MAC at its new address within the wait becomes a failure.
// Devices whose path answers (ParamModify, Pellora) keep their outcome.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "telvane/command/message_dispatch.h"
#include "telvane/command/message_ticker.h"
#include "telvane/netconfig/batch_modify_plan.h"
#include "telvane/netconfig/batch_verify_search.h"
#include "telvane/netconfig/change_channel.h"
#include "telvane/netconfig/device_libraries.h"

namespace telvane {

// Posted to the front end to start the next device in a fresh turn of its loop.
inline constexpr uint32_t WM_APP_BATCH_STEP = 16100;
// Posted while the search after the batch runs: repeat its requests, or end it when it is due.
inline constexpr uint32_t WM_APP_BATCH_VERIFY_TICK = 16110;

// Whether the search after the batch checked a device's change.
enum class BatchCheck {
  None,         // its path answered, or no change went out: the outcome is the command's
  Pending,      // "Modify Success" after a change that gets no answer; the search after the batch decides
  Answered,     // it answered with its MAC at its new address: the success stands
  NotAnswered,  // it did not: the outcome became a failure
  Unchecked,    // sent, but not checked (verification off, or no search to check with)
};

struct BatchOutcome {
  bool success = false;
  std::string text;  // the message box text, or why no command ran
  BatchCheck check = BatchCheck::None;
};

// Texts of outcomes that are not message boxes of the command.
namespace batch_message {
inline constexpr const char* kNotListed = "Not listed";
inline constexpr const char* kNoResult = "No result";  // the command ended without a message
inline constexpr const char* kNoLoginResult = "No login result";
// After a change that gets no answer, when the search after the batch did not find the device
// (by its MAC) at its new address: "Sent, but the device does not answer at 10.1.7.123", or,
// when it answered elsewhere, "Sent, but the device answers at 10.1.1.10, not at 10.1.7.123".
std::string notAnsweringText(uint32_t plannedAddress);
std::string answersElsewhereText(const std::string& answeredAt, uint32_t plannedAddress);
}  // namespace batch_message

class IBatchModifyObserver {
 public:
  virtual ~IBatchModifyObserver() = default;
  virtual void deviceStarted(size_t entry) = 0;
  // The device's command has ended. A success with BatchCheck::Pending is final only after the
  // search that follows the batch (see deviceVerified()).
  virtual void deviceFinished(size_t entry, const BatchOutcome& outcome) = 0;
  virtual void batchFinished() = 0;
  // The search after the batch starts, for `devices` devices whose change got no answer.
  virtual void verificationStarted(size_t devices) { (void)devices; }
  // Once for every device that finished with BatchCheck::Pending, in plan order, before
  // batchFinished(): its final outcome (also in outcomes()). Unless overridden it is reported
  // again through deviceFinished(), so that an observer that shows each device's last outcome
  // shows the checked one.
  virtual void deviceVerified(size_t entry, const BatchOutcome& outcome) { deviceFinished(entry, outcome); }
};

class CBatchModifyRunner {
 public:
  using Clock = std::chrono::steady_clock;

  // `target` is where the front end's loop takes posted messages, which it hands to `dispatch`.
  CBatchModifyRunner(SearchMode mode, IChangeChannel& channel, IDeviceLibraries& libraries, LoginSessions& sessions,
                     CMessageDispatch& dispatch, IMessageTarget& target, IBatchModifyObserver& observer);
  // Removes its routes. Sessions a device opened stay in `sessions` for their owner to close.
  ~CBatchModifyRunner();
  CBatchModifyRunner(const CBatchModifyRunner&) = delete;
  CBatchModifyRunner& operator=(const CBatchModifyRunner&) = delete;

  // Starts an acceptable plan after the user's one confirmation, which also answers each device's
  // gateway question. `panel` holds what the edit panel showed (values a click does not replace
  // carry over to every device). Returns false, starting nothing, for a refused plan or while a
  // batch runs.
  bool start(const BatchPlan& plan, const BatchSettings& settings, const SelectedDevice& panel);
  bool running() const { return running_; }
  // One slot per plan entry, filled as the devices finish; a Pending one is final only after the
  // search after the batch (before batchFinished()).
  const std::vector<std::optional<BatchOutcome>>& outcomes() const { return outcomes_; }
  const BatchPlan& plan() const { return plan_; }
  bool allSucceeded() const;

  // How long a device's login result may take.
  void setLoginBound(std::chrono::milliseconds bound) { loginBound_ = bound; }
  // When the awaited login result is due; nothing while none is awaited.
  std::optional<Clock::time_point> loginDeadline() const;
  // No login result by the deadline: the device fails and the batch goes on.
  void onLoginTimeout();

  // The search after the batch: on unless switched off before start().
  void setVerification(bool on) { verify_ = on; }
  bool verification() const { return verify_; }
  // How long a device may take to answer at its new address, and how often the requests go out
  // again meanwhile. The search ends as soon as every device has answered.
  void setVerifyWait(std::chrono::milliseconds wait, std::chrono::milliseconds resend = std::chrono::seconds(1)) {
    verifyWait_ = wait;
    verifyResend_ = resend;
  }
  // The search to check with. Unset: the discovery service of the change channel, if it has one.
  void setVerifySearch(IBatchVerifySearch* search) { verifySearch_ = search; }
  // The search after the batch runs (running() is still true).
  bool verifying() const { return verifying_; }

 private:
  class CDeviceFrontEnd;
  class CSendWatch;
  struct Current;

  void step();
  bool onLoginResult(Message& message);
  void finishDevice(BatchOutcome outcome);
  void postStep();
  void startVerification();
  void onVerifyTick();
  void takeAnswers();
  void endVerification();
  void finishBatch();

  SearchMode mode_;
  IChangeChannel& channel_;
  IDeviceLibraries& libraries_;
  LoginSessions& sessions_;
  CMessageDispatch& dispatch_;
  IMessageTarget& target_;
  IBatchModifyObserver& observer_;
  BatchPlan plan_;
  BatchSettings settings_;
  SelectedDevice panel_;
  std::vector<std::optional<BatchOutcome>> outcomes_;
  size_t next_ = 0;
  bool running_ = false;
  std::unique_ptr<Current> current_;
  std::chrono::milliseconds loginBound_{30000};

  bool verify_ = true;
  std::chrono::milliseconds verifyWait_{5000};
  std::chrono::milliseconds verifyResend_{1000};
  IBatchVerifySearch* verifySearch_ = nullptr;
  std::unique_ptr<CDiscoveryVerifySearch> ownSearch_;
  IBatchVerifySearch* activeSearch_ = nullptr;
  bool verifying_ = false;
  bool endPosted_ = false;
  Clock::time_point verifyDeadline_;
  Clock::time_point nextSend_;
  CAnswerList answers_;
  int answersTaken_ = 0;
  // Devices still to be found, and where each was last seen (if anywhere).
  size_t unconfirmed_ = 0;
  std::vector<bool> confirmed_;
  std::vector<std::string> lastSeenAt_;
  std::vector<std::string> macDigits_;  // each entry's MAC, as compared with the answers'
  CMessageTicker ticker_;
};

}  // namespace telvane
