#include "telvane/netconfig/batch_modify_runner.h"

#include <algorithm>
#include <cctype>

#include "platform/ipv4.h"
#include "telvane/netconfig/login_watch.h"
#include "telvane/netconfig/modify_ip_command.h"
#include "telvane/netconfig/modify_messages.h"

namespace telvane {

namespace batch_message {
std::string notAnsweringText(uint32_t plannedAddress) {
  return "Sent, but the device does not answer at " + platform::formatIpv4(plannedAddress);
}
std::string answersElsewhereText(const std::string& answeredAt, uint32_t plannedAddress) {
  return "Sent, but the device answers at " + answeredAt + ", not at " + platform::formatIpv4(plannedAddress);
}
}  // namespace batch_message

namespace {

// A MAC as its twelve hexadecimal digits in upper case, however it is written ("00:1a:2b...",
// "00-1A-2B...", "001A2B..."); empty when it names no device (no text, or all zeros).
std::string macDigits(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; })) return {};
  return digits;
}

}  // namespace

// The change channel as one device's command uses it, noting whether the change went out on a
// path that gets no answer.
class CBatchModifyRunner::CSendWatch : public IChangeChannel {
 public:
  explicit CSendWatch(IChangeChannel& channel) : channel_(channel) {}
  int verifyWebLogin(const WebLoginInputs& inputs,
                     const std::function<void(const std::string& address)>& restoreAddressControl) override {
    return channel_.verifyWebLogin(inputs, restoreAddressControl);
  }
  void sendOldModify(const wire::ChangeCommandValues& values) override {
    unanswered = true;
    channel_.sendOldModify(values);
  }
  void sendModify(const wire::ChangeCommandValues& values) override {
    unanswered = true;
    channel_.sendModify(values);
  }
  ParamModifyResult exchangeParamModify(const wire::ChangeCommandValues& values) override {
    return channel_.exchangeParamModify(values);
  }
  DiscoveryService* discovery() override { return channel_.discovery(); }

  bool unanswered = false;

 private:
  IChangeChannel& channel_;
};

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
        sends(channel),
        watch(libraries),
        command(mode, frontEnd, sends, watch, sessions) {}
  size_t entry;
  CDeviceFrontEnd frontEnd;
  CSendWatch sends;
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
  dispatch_.route(WM_APP_BATCH_VERIFY_TICK, this, [this](Message&) { onVerifyTick(); });
  // Offered before the routes of the front end's own Modify IP command: while a device of the
  // batch waits for its login, the result is the batch's.
  dispatch_.offer(WM_APP_LOGIN_OK, this, [this](Message& m) { return onLoginResult(m); });
  dispatch_.offer(WM_APP_LOGIN_FAILED, this, [this](Message& m) { return onLoginResult(m); });
}

CBatchModifyRunner::~CBatchModifyRunner() {
  ticker_.stop();
  if (activeSearch_ != nullptr) activeSearch_->end();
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
    startVerification();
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
  if (outcome.success && current_->sends.unanswered)
    outcome.check = verify_ ? BatchCheck::Pending : BatchCheck::Unchecked;
  current_.reset();
  // The device's command has ended: a late login result must not continue the front end's own
  // Modify IP command with that command's old values.
  sessions_.pendingLoginAction = kPendingNone;
  outcomes_[entry] = std::move(outcome);
  observer_.deviceFinished(entry, *outcomes_[entry]);
  postStep();
}

void CBatchModifyRunner::startVerification() {
  confirmed_.assign(plan_.entries.size(), false);
  lastSeenAt_.assign(plan_.entries.size(), std::string());
  macDigits_.clear();
  for (const BatchPlanEntry& e : plan_.entries) macDigits_.push_back(macDigits(e.target.mac()));
  unconfirmed_ = 0;
  for (const auto& o : outcomes_)
    if (o && o->check == BatchCheck::Pending) ++unconfirmed_;
  if (unconfirmed_ == 0) {
    finishBatch();
    return;
  }
  IBatchVerifySearch* search = verifySearch_;
  if (search == nullptr && channel_.discovery() != nullptr) {
    if (!ownSearch_) ownSearch_ = std::make_unique<CDiscoveryVerifySearch>(*channel_.discovery(), dispatch_);
    search = ownSearch_.get();
  }
  if (search == nullptr) {
    // Nothing to search with: the successes stand, marked as not checked.
    for (size_t e = 0; e < outcomes_.size(); ++e)
      if (outcomes_[e] && outcomes_[e]->check == BatchCheck::Pending) {
        outcomes_[e]->check = BatchCheck::Unchecked;
        observer_.deviceVerified(e, *outcomes_[e]);
      }
    finishBatch();
    return;
  }
  observer_.verificationStarted(unconfirmed_);
  activeSearch_ = search;
  verifying_ = true;
  endPosted_ = false;
  answers_.reset(columnCount(mode_));
  answersTaken_ = 0;
  const auto now = Clock::now();
  verifyDeadline_ = now + verifyWait_;
  nextSend_ = now + verifyResend_;
  ticker_.start(target_, WM_APP_BATCH_VERIFY_TICK, verifyResend_, verifyDeadline_);
  activeSearch_->send(answers_, [this] { takeAnswers(); });
}

void CBatchModifyRunner::takeAnswers() {
  if (!verifying_) return;
  const int ipColumn = mode_ == SearchMode::Old ? int{old_column::Ip} : int{new_column::Ip};
  const int macColumn = mode_ == SearchMode::Old ? int{old_column::Mac} : int{new_column::Mac};
  for (; answersTaken_ < answers_.rowCount(); ++answersTaken_) {
    const std::string& at = answers_.text(answersTaken_, ipColumn);
    const std::string mac = macDigits(answers_.text(answersTaken_, macColumn));
    const auto address = platform::parseIpv4(at);
    for (size_t e = 0; e < plan_.entries.size(); ++e) {
      if (confirmed_[e] || !outcomes_[e] || outcomes_[e]->check != BatchCheck::Pending) continue;
      const std::string& own = macDigits_[e];
      // A device listed without a MAC can only be known by its address.
      if (own.empty() ? address != plan_.entries[e].newAddress : own != mac) continue;
      if (address && *address == plan_.entries[e].newAddress) {
        confirmed_[e] = true;
        --unconfirmed_;
      } else {
        lastSeenAt_[e] = at;
      }
    }
  }
  // Ended on a turn of its own: the answer may come in the middle of the search's send().
  if (unconfirmed_ == 0 && !endPosted_) {
    endPosted_ = true;
    target_.post(Message::plain(WM_APP_BATCH_VERIFY_TICK));
  }
}

void CBatchModifyRunner::onVerifyTick() {
  if (!verifying_) return;
  const auto now = Clock::now();
  if (unconfirmed_ == 0 || now >= verifyDeadline_) {
    endVerification();
    return;
  }
  if (now < nextSend_) return;
  // UDP answers may be lost, and a device may still be taking its new address.
  nextSend_ = now + verifyResend_;
  activeSearch_->send(answers_, [this] { takeAnswers(); });
}

void CBatchModifyRunner::endVerification() {
  ticker_.stop();
  verifying_ = false;
  activeSearch_->end();
  activeSearch_ = nullptr;
  for (size_t e = 0; e < outcomes_.size(); ++e) {
    if (!outcomes_[e] || outcomes_[e]->check != BatchCheck::Pending) continue;
    BatchOutcome& o = *outcomes_[e];
    if (confirmed_[e]) {
      o.check = BatchCheck::Answered;
    } else {
      o.check = BatchCheck::NotAnswered;
      o.success = false;
      const uint32_t planned = plan_.entries[e].newAddress;
      o.text = lastSeenAt_[e].empty() ? batch_message::notAnsweringText(planned)
                                      : batch_message::answersElsewhereText(lastSeenAt_[e], planned);
    }
    observer_.deviceVerified(e, o);
  }
  answers_.reset(0);
  finishBatch();
}

void CBatchModifyRunner::finishBatch() {
  running_ = false;
  observer_.batchFinished();
}

}  // namespace telvane
