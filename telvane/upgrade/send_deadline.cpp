/*
 * Runs one watcher thread that sleeps on a condition variable until the armed time passes. It then
 * clears the deadline, flags the expiry and calls onExpiry; arm and disarm change that shared
 * state under the same mutex and wake the watcher.
 */
#include "telvane/upgrade/send_deadline.h"

#include <utility>

namespace telvane {

CSendDeadline::CSendDeadline(std::function<void()> onExpiry) : onExpiry_(std::move(onExpiry)) {}

CSendDeadline::~CSendDeadline() {
  {
    std::lock_guard guard(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CSendDeadline::arm(std::chrono::milliseconds within) {
  {
    std::lock_guard guard(lock_);
    deadline_ = Clock::now() + within;
    expired_ = false;
    if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
  }
  changed_.notify_all();
}

bool CSendDeadline::disarm() {
  std::lock_guard guard(lock_);
  deadline_.reset();
  return expired_;
}

void CSendDeadline::watch() {
  std::unique_lock guard(lock_);
  while (!quit_) {
    if (!deadline_) {
      changed_.wait(guard);
      continue;
    }
    if (Clock::now() < *deadline_) {
      changed_.wait_until(guard, *deadline_);
      continue;
    }
    // Decided under the lock, so that a disarm either comes before this or reports the expiry.
    deadline_.reset();
    expired_ = true;
    // The callback runs with the lock released, so it may call arm or disarm without deadlocking.
    guard.unlock();
    onExpiry_();
    guard.lock();
  }
}

}  // namespace telvane
