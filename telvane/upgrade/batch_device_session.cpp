#include "telvane/upgrade/batch_device_session.h"

#include <algorithm>

namespace telvane {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(kUpgradeTickMs);
}  // namespace

CBatchDeviceSession::CBatchDeviceSession(const SelectedDevice& device, BatchWebLoginCheck webLogin,
                                         ProgressSink progress)
    : device_(device), webLogin_(std::move(webLogin)), progress_(std::move(progress)) {}

CBatchDeviceSession::~CBatchDeviceSession() {
  {
    std::lock_guard guard(lock_);
    accepting_ = false;
  }
  // Stops a worker still running and closes what the libraries hold before the queue goes.
  command_.reset();
}

bool CBatchDeviceSession::post(Message message) {
  {
    std::lock_guard guard(lock_);
    if (!accepting_) return false;
    queue_.emplace_back(std::move(message));
  }
  arrived_.notify_one();
  return true;
}

void CBatchDeviceSession::postToUiThread(std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    if (!accepting_) return;
    queue_.emplace_back(std::move(task));
  }
  arrived_.notify_one();
}

void CBatchDeviceSession::showProgress(const ProgressView& view) {
  lastView_ = view;
  if (progress_) progress_(view);
}

int CBatchDeviceSession::verifyWebLogin(const std::string& userName, const std::string& password) {
  return webLogin_ ? webLogin_(device_, userName, password) : 0;
}

bool CBatchDeviceSession::queued() {
  std::lock_guard guard(lock_);
  return !queue_.empty();
}

void CBatchDeviceSession::runQueued(Clock::time_point until) {
  std::deque<Item> batch;
  {
    std::unique_lock guard(lock_);
    arrived_.wait_until(guard, until, [this] { return !queue_.empty(); });
    batch.swap(queue_);
  }
  for (Item& item : batch) {
    if (auto* task = std::get_if<std::function<void()>>(&item))
      (*task)();
    else
      // Login results (while the upgrade's login is pending), upgrade notices and a lost link;
      // the Quillet callback stored the progress value in the sessions before it posted.
      command_->handleMessage(std::get<Message>(item).id);
  }
}

BatchDeviceOutcome CBatchDeviceSession::run(const BatchMethodsFactory& methods, const UpgradePanelValues& values,
                                            std::chrono::milliseconds limit, const std::atomic<bool>& stop) {
  command_ = std::make_unique<CUpgradeCommand>(*this, *this, methods ? methods(*this, sessions_) : UpgradeMethods{});
  controls_ = values;
  command_->onUpgradeClicked();

  const auto deadline = Clock::now() + limit;
  auto nextTick = Clock::now() + kTick;
  BatchDeviceOutcome outcome;
  while ((command_->busy() || queued()) && Clock::now() < deadline) {
    if (stop.load()) {
      outcome.stopped = true;
      break;
    }
    // Wakes at least every tick so that a cancel is seen soon even while nothing arrives.
    runQueued(std::min(Clock::now() + kTick, deadline));
    if (ticking_ && Clock::now() >= nextTick) {
      command_->onTick();
      nextTick = Clock::now() + kTick;
    }
  }
  outcome.timedOut = !outcome.stopped && command_->busy();
  if (command_->busy()) command_->shutdown();
  outcome.messages = messages_;
  // The TCP and Quillet endings show the complete look; a Brennic update that reached 100 puts
  // the bar back to rest. Every failure says so in a message.
  outcome.success = !outcome.timedOut && !outcome.stopped && messages_.empty() && lastView_ &&
                    (lastView_->look == ProgressLook::Complete || lastView_->look == ProgressLook::Idle);
  return outcome;
}

}  // namespace telvane
