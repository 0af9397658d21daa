#include "telvane/netconfig/batch_modify_runner.h"

#include <algorithm>

#include "telvane/netconfig/login_watch.h"
#include "telvane/netconfig/modify_ip_command.h"
#include "telvane/netconfig/modify_messages.h"

namespace telvane {

// The command's front end for one device: the panel holds the device's row as a click fills it,
// with the batch's values over it; the gateway question is answered by the batch's confirmation;
// message boxes become the device's outcome.
class CBatchModifyRunner::CDeviceFrontEnd : public IModifyFrontEnd {
 public:
  CDeviceFrontEnd(SelectedDevice panel, std::string typeText) : panel_(std::move(panel)), type_(std::move(typeText)) {}

  void showMessage(std::string_view text) override { lastMessage_ = std::string(text); }
  bool confirm(std::string_view) override { return true; }
  SelectedDevice readPanel() override { return panel_; }
  void writePanel(const SelectedDevice& values) override { panel_ = values; }
  void refreshPanel() override {}
  std::string typeTextOfRow(int row) override { return row == panel_.selectedRow ? type_ : std::string(); }
  void setAddressControl(uint32_t address) override { panel_.ip = address; }
  void focusUserName() override {}
  // The window's upgrade request is not the batch's to clear.
  void clearUpgradeRequest() override {}

  BatchOutcome outcome() const {
    if (lastMessage_.empty()) return {false, batch_message::kNoResult};
    return {lastMessage_ == modify_message::kModifySuccess, lastMessage_};
  }

 private:
  SelectedDevice panel_;
  std::string type_;
  std::string lastMessage_;
};

struct CBatchModifyRunner::Current {
  Current(size_t index, SelectedDevice panel, std::string type, SearchMode mode, IChangeChannel& channel,
          IDeviceLibraries& libraries, LoginSessions& sessions)
      : entry(index),
        frontEnd(std::move(panel), std::move(type)),
        watch(libraries),
        command(mode, frontEnd, channel, watch, sessions) {}
  size_t entry;
  CDeviceFrontEnd frontEnd;
  CLoginWatch watch;
  CModifyIpCommand command;
  Clock::time_point deadline;
};

CBatchModifyRunner::CBatchModifyRunner(SearchMode mode, IChangeChannel& channel, IDeviceLibraries& libraries,
                                       LoginSessions& sessions, CMessageDispatch& dispatch, IMessageTarget& target,
                                       IBatchModifyObserver& observer)
    : mode_(mode),
      channel_(channel),
      libraries_(libraries),
      sessions_(sessions),
      dispatch_(dispatch),
      target_(target),
      observer_(observer) {
  dispatch_.route(WM_APP_BATCH_STEP, this, [this](Message&) { step(); });
  // Offered before the routes of the front end's own Modify IP command: while a device of the
  // batch waits for its login, the result is the batch's.
  dispatch_.offer(WM_APP_LOGIN_OK, this, [this](Message& m) { return onLoginResult(m); });
  dispatch_.offer(WM_APP_LOGIN_FAILED, this, [this](Message& m) { return onLoginResult(m); });
}

CBatchModifyRunner::~CBatchModifyRunner() {
  dispatch_.removeRoutes(this);
  if (current_) sessions_.pendingLoginAction = kPendingNone;
}

bool CBatchModifyRunner::start(const BatchPlan& plan, const BatchSettings& settings, const SelectedDevice& panel) {
  if (running_ || !plan.acceptable()) return false;
  plan_ = plan;
  settings_ = settings;
  panel_ = panel;
  outcomes_.assign(plan_.entries.size(), std::nullopt);
  next_ = 0;
  running_ = true;
  postStep();
  return true;
}

bool CBatchModifyRunner::allSucceeded() const {
  return !running_ && std::all_of(outcomes_.begin(), outcomes_.end(),
                                  [](const std::optional<BatchOutcome>& o) { return o && o->success; });
}

std::optional<CBatchModifyRunner::Clock::time_point> CBatchModifyRunner::loginDeadline() const {
  if (!current_ || !current_->watch.awaiting) return std::nullopt;
  return current_->deadline;
}

void CBatchModifyRunner::postStep() { target_.post(Message::plain(WM_APP_BATCH_STEP)); }

void CBatchModifyRunner::step() {
  if (!running_ || current_) return;
  if (next_ >= plan_.entries.size()) {
    running_ = false;
    observer_.batchFinished();
    return;
  }
  const size_t entry = next_++;
  const BatchPlanEntry& e = plan_.entries[entry];
  observer_.deviceStarted(entry);
  if (!e.target.listed()) {
    outcomes_[entry] = BatchOutcome{false, batch_message::kNotListed};
    observer_.deviceFinished(entry, *outcomes_[entry]);
    postStep();
    return;
  }

  SelectedDevice values = panel_;
  fillSelectedDevice(values, mode_, e.target.texts, e.target.row);
  values.ip = e.newAddress;
  values.netmask = settings_.mask;
  if (settings_.gateway) values.gateway = *settings_.gateway;
  if (settings_.dns) values.dns = *settings_.dns;
  // Addresses are given out: a device that took its address by DHCP gets a fixed one.
  values.dhcpOn = 0;
  values.userName = settings_.user;
  values.password = settings_.password;
  const std::string type = mode_ == SearchMode::New ? e.target.texts[new_column::Type] : std::string();
  current_ = std::make_unique<Current>(entry, values, type, mode_, channel_, libraries_, sessions_);
  current_->command.onModifyIp();
  if (current_->watch.awaiting) {
    current_->deadline = Clock::now() + loginBound_;
    return;
  }
  finishDevice(current_->frontEnd.outcome());
}

bool CBatchModifyRunner::onLoginResult(Message& message) {
  if (!current_ || !current_->watch.awaiting) return false;
  if (sessions_.pendingLoginAction != kPendingQuilletModify && sessions_.pendingLoginAction != kPendingPelloraModify)
    return false;
  current_->watch.awaiting = false;
  if (message.id == WM_APP_LOGIN_OK)
    current_->command.onLoginOk();
  else
    current_->command.onLoginFailed();
  if (current_->watch.awaiting) {
    current_->deadline = Clock::now() + loginBound_;
    return true;
  }
  finishDevice(current_->frontEnd.outcome());
  return true;
}

void CBatchModifyRunner::onLoginTimeout() {
  if (!current_ || !current_->watch.awaiting) return;
  // A result that comes after all must not continue anybody's command.
  if (sessions_.pelloraSession != 0) {
    libraries_.pelloraLogout(sessions_.pelloraSession);
    sessions_.pelloraSession = 0;
  }
  if (sessions_.quilletSession != 0) {
    libraries_.quilletLogout(sessions_.quilletSession);
    sessions_.quilletSession = 0;
  }
  finishDevice(BatchOutcome{false, batch_message::kNoLoginResult});
}

void CBatchModifyRunner::finishDevice(BatchOutcome outcome) {
  const size_t entry = current_->entry;
  current_.reset();
  // The device's command has ended: a late login result must not continue the front end's own
  // Modify IP command with that command's old values.
  sessions_.pendingLoginAction = kPendingNone;
  outcomes_[entry] = std::move(outcome);
  observer_.deviceFinished(entry, *outcomes_[entry]);
  postStep();
}

}  // namespace telvane
