/*
 * Runs a batch as a pool of slot threads: each takes the next device index under lock_ and
 * upgrades it in its own CBatchDeviceSession until no index is left. lock_ guards all shared
 * state, and every change bumps version_ and wakes changed_, which the waiting readers check. The
 * last slot to leave marks the batch finished and records its total time.
 */
#include "telvane/upgrade/batch_upgrade.h"

#include <algorithm>
#include <system_error>

namespace telvane {

namespace {

using Clock = std::chrono::steady_clock;

// Complete gives the upper bound, Active its position clamped between the bounds, and Idle or any
// other look 0.
int percentOf(const ProgressView& view) {
  switch (view.look) {
    case ProgressLook::Complete:
      return progress_look::kUpper;
    case ProgressLook::Active:
      return std::clamp(view.position, progress_look::kLower, progress_look::kUpper);
    case ProgressLook::Idle:
      break;
  }
  return 0;
}

// Joins the texts with "; ", so {"a", "b"} gives "a; b"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += "; ";
    out += t;
  }
  return out;
}

std::chrono::milliseconds since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
}

}  // namespace

CBatchUpgrade::CBatchUpgrade(BatchUpgradeRequest request, BatchUpgradeServices services)
    : request_(std::move(request)),
      services_(std::move(services)),
      parallel_(std::clamp(request_.parallel, 1, kBatchMaxParallel)) {
  status_.resize(request_.devices.size());
  for (size_t i = 0; i < status_.size(); ++i) status_[i].address = request_.devices[i].ipText;
}

CBatchUpgrade::~CBatchUpgrade() {
  cancel();
  for (std::thread& t : slots_)
    if (t.joinable()) t.join();
}

void CBatchUpgrade::changed() {
  ++version_;
  changed_.notify_all();
}

void CBatchUpgrade::start() {
  std::lock_guard guard(lock_);
  if (started_) return;
  started_ = true;
  startTime_ = Clock::now();
  // No more slots than devices: with 3 devices and parallel 4, only 3 threads start.
  const int slots = std::min<int>(parallel_, static_cast<int>(status_.size()));
  for (int s = 0; s < slots; ++s) {
    try {
      slots_.emplace_back([this] { slotLoop(); });
      ++activeSlots_;
    } catch (const std::system_error&) {
      // Fewer slots than asked: the devices wait longer, but all of them still run.
      break;
    }
  }
  // Reached when no thread could start or there are no devices; every device is marked failed and
  // the batch ends here, since only a slot would otherwise set finished_.
  if (activeSlots_ == 0) {
    for (BatchDeviceStatus& s : status_) {
      s.state = BatchDeviceState::Failed;
      s.result = batch_text::kNotStarted;
    }
    finished_ = true;
    changed();
  }
}

// Only sets the flag: slots skip the devices they take next, and each running session sees stop_
// in its loop.
void CBatchUpgrade::cancel() { stop_ = true; }

void CBatchUpgrade::slotLoop() {
  for (;;) {
    size_t index;
    {
      std::lock_guard guard(lock_);
      if (next_ >= status_.size()) break;
      index = next_++;
      // A device taken after a cancel is marked skipped without a session, and the loop goes on so
      // that every remaining index is drained.
      if (stop_.load()) {
        status_[index].state = BatchDeviceState::Skipped;
        status_[index].result = batch_text::kCancelled;
        changed();
        continue;
      }
      status_[index].state = BatchDeviceState::Running;
      ++running_;
      peak_ = std::max(peak_, running_);
      changed();
    }
    runDevice(index);
  }
  std::lock_guard guard(lock_);
  if (--activeSlots_ == 0) {
    finished_ = true;
    total_ = since(startTime_);
    changed();
  }
}

void CBatchUpgrade::runDevice(size_t index) {
  const auto begin = Clock::now();
  BatchDeviceOutcome outcome;
  {
    // Runs on this slot's thread and copies each look into the device's status under lock_.
    auto sink = [this, index](const ProgressView& view) {
      std::lock_guard guard(lock_);
      BatchDeviceStatus& s = status_[index];
      s.view = view;
      // The bar's rest look ends a library upgrade; the figure keeps what was reached.
      if (view.look != ProgressLook::Idle) s.percent = percentOf(view);
      changed();
    };
    // The session lives in this block so that its destructor, which stops its worker, runs before
    // the result is recorded.
    CBatchDeviceSession session(request_.devices[index], services_.webLogin, sink);
    outcome = session.run(services_.methods, request_.values, request_.deviceLimit, stop_);
  }
  std::lock_guard guard(lock_);
  BatchDeviceStatus& s = status_[index];
  --running_;
  s.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
  // A failure's reason is picked in this order: cancelled, timed out, the command's messages, else
  // not started.
  if (outcome.success) {
    s.state = BatchDeviceState::Succeeded;
    s.percent = progress_look::kUpper;
  } else {
    s.state = BatchDeviceState::Failed;
    if (outcome.stopped)
      s.result = batch_text::kCancelled;
    else if (outcome.timedOut)
      s.result = batch_text::kTimedOut;
    else if (!outcome.messages.empty())
      s.result = joined(outcome.messages);
    else
      s.result = batch_text::kNotStarted;
  }
  changed();
}

std::vector<BatchDeviceStatus> CBatchUpgrade::snapshot() const {
  std::lock_guard guard(lock_);
  return status_;
}

BatchSummary CBatchUpgrade::summary() const {
  std::lock_guard guard(lock_);
  BatchSummary s;
  for (const BatchDeviceStatus& d : status_) {
    if (d.state == BatchDeviceState::Succeeded) ++s.succeeded;
    if (d.state == BatchDeviceState::Failed) ++s.failed;
    if (d.state == BatchDeviceState::Skipped) ++s.skipped;
  }
  s.finished = finished_;
  s.total = finished_ ? total_ : (started_ ? since(startTime_) : std::chrono::milliseconds(0));
  return s;
}

bool CBatchUpgrade::finished() const {
  std::lock_guard guard(lock_);
  return finished_;
}

uint64_t CBatchUpgrade::version() const {
  std::lock_guard guard(lock_);
  return version_;
}

uint64_t CBatchUpgrade::waitForChange(uint64_t seen, std::chrono::milliseconds limit) const {
  std::unique_lock guard(lock_);
  changed_.wait_for(guard, limit, [&] { return version_ != seen; });
  return version_;
}

bool CBatchUpgrade::waitFinished(std::chrono::milliseconds limit) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, limit, [&] { return finished_; });
}

int CBatchUpgrade::peakRunning() const {
  std::lock_guard guard(lock_);
  return peak_;
}

}  // namespace telvane
