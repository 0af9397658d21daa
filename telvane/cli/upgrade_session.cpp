#include "telvane/cli/upgrade_session.h"

#include "telvane/command/window_messages.h"
#include "telvane/netconfig/web_login.h"

namespace telvane::cli {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(kUpgradeTickMs);
}  // namespace

CCliUpgradeSession::CCliUpgradeSession(const SelectedDevice& device, std::ostream& messages, CProgressPrinter& progress)
    : device_(device), messages_(messages), progress_(progress) {}

CCliUpgradeSession::~CCliUpgradeSession() {
  {
    std::lock_guard guard(lock_);
    accepting_ = false;
  }
  // Stops a worker still running and closes what the libraries hold before the queue goes.
  command_.reset();
}

bool CCliUpgradeSession::post(Message message) {
  {
    std::lock_guard guard(lock_);
    if (!accepting_) return false;
    queue_.emplace_back(std::move(message));
  }
  arrived_.notify_one();
  return true;
}

void CCliUpgradeSession::postToUiThread(std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    if (!accepting_) return;
    queue_.emplace_back(std::move(task));
  }
  arrived_.notify_one();
}

void CCliUpgradeSession::showMessage(std::string_view text) {
  progress_.finish();
  shownMessages_.emplace_back(text);
  messages_ << text << '\n' << std::flush;
}

void CCliUpgradeSession::showProgress(const ProgressView& view) {
  lastView_ = view;
  progress_.show(view);
}

int CCliUpgradeSession::verifyWebLogin(const std::string& userName, const std::string& password) {
  WebLoginInputs inputs{userName, password, device_.ipText, device_.webPort, device_.model};
  std::string token;
  return VerifyWebLogin(inputs, token, nullptr);
}

void CCliUpgradeSession::runItem(Item& item) {
  if (auto* task = std::get_if<std::function<void()>>(&item)) {
    (*task)();
    return;
  }
  // Login results (while the upgrade's login is pending), upgrade notices and a lost link; the
  // Quillet callback stored the progress value in the sessions before it posted.
  command_->handleMessage(std::get<Message>(item).id);
}

void CCliUpgradeSession::runQueued(Clock::time_point until) {
  std::deque<Item> batch;
  {
    std::unique_lock guard(lock_);
    arrived_.wait_until(guard, until, [this] { return !queue_.empty(); });
    batch.swap(queue_);
  }
  for (Item& item : batch) runItem(item);
}

UpgradeOutcome CCliUpgradeSession::run(UpgradeMethods methods, const UpgradePanelValues& values,
                                       std::chrono::milliseconds limit) {
  command_ = std::make_unique<CUpgradeCommand>(*this, *this, std::move(methods));
  controls_ = values;
  command_->onUpgradeClicked();

  const auto deadline = Clock::now() + limit;
  auto nextTick = Clock::now() + kTick;
  auto queued = [this] {
    std::lock_guard guard(lock_);
    return !queue_.empty();
  };
  while ((command_->busy() || queued()) && Clock::now() < deadline) {
    runQueued(std::min(ticking_ ? nextTick : Clock::now() + kTick, deadline));
    if (ticking_ && Clock::now() >= nextTick) {
      command_->onTick();
      nextTick = Clock::now() + kTick;
    }
  }
  UpgradeOutcome outcome;
  outcome.timedOut = command_->busy();
  if (outcome.timedOut) command_->shutdown();
  progress_.finish();
  outcome.messages = shownMessages_;
  // The TCP and Quillet endings show the complete look; a Brennic update that reached 100 puts
  // the bar back to rest. Every failure says so in a message.
  outcome.success = !outcome.timedOut && shownMessages_.empty() && lastView_ &&
                    (lastView_->look == ProgressLook::Complete || lastView_->look == ProgressLook::Idle);
  // The bar at rest says nothing on a terminal or in a log: the end is written out.
  if (outcome.success && lastView_->look == ProgressLook::Idle) {
    progress_.show(ProgressView::complete());
    progress_.finish();
  }
  return outcome;
}

}  // namespace telvane::cli
