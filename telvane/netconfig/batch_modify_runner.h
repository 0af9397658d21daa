#pragma once
// Runs a batch Modify IP plan: the single-device Modify IP command once per device, one device
// after another, each fed its row's values with the planned address and the batch's mask,
// gateway, DNS and password. A device's outcome is the last message its command showed ("Modify
// Success" is a success, any other text a failure); one failure does not stop the rest. Each
// device starts in a turn of its own of the front end's message loop, and a device whose command
// waits for a library login is finished only when that result arrives, so the front end stays
// responsive throughout.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "telvane/command/message_dispatch.h"
#include "telvane/netconfig/batch_modify_plan.h"
#include "telvane/netconfig/change_channel.h"
#include "telvane/netconfig/device_libraries.h"

namespace telvane {

// Posted to the front end to start the next device in a fresh turn of its loop.
inline constexpr uint32_t WM_APP_BATCH_STEP = 16100;

struct BatchOutcome {
  bool success = false;
  std::string text;  // the message box text, or why no command ran
};

// Texts of outcomes that are not message boxes of the command.
namespace batch_message {
inline constexpr const char* kNotListed = "Not listed";
inline constexpr const char* kNoResult = "No result";  // the command ended without a message
inline constexpr const char* kNoLoginResult = "No login result";
}  // namespace batch_message

class IBatchModifyObserver {
 public:
  virtual ~IBatchModifyObserver() = default;
  virtual void deviceStarted(size_t entry) = 0;
  virtual void deviceFinished(size_t entry, const BatchOutcome& outcome) = 0;
  virtual void batchFinished() = 0;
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
  // One slot per plan entry, filled as the devices finish.
  const std::vector<std::optional<BatchOutcome>>& outcomes() const { return outcomes_; }
  const BatchPlan& plan() const { return plan_; }
  bool allSucceeded() const;

  // How long a device's login result may take.
  void setLoginBound(std::chrono::milliseconds bound) { loginBound_ = bound; }
  // When the awaited login result is due; nothing while none is awaited.
  std::optional<Clock::time_point> loginDeadline() const;
  // No login result by the deadline: the device fails and the batch goes on.
  void onLoginTimeout();

 private:
  class CDeviceFrontEnd;
  struct Current;

  void step();
  bool onLoginResult(Message& message);
  void finishDevice(BatchOutcome outcome);
  void postStep();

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
};

}  // namespace telvane
