#pragma once
// The run flag of an upgrade worker, with pauses that end as soon as a stop is asked for, so that
// a worker in a long wait can be joined quickly.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace telvane {

class CStopSignal {
 public:
  void request() {
    {
      std::lock_guard guard(lock_);
      stopped_ = true;
    }
    wake_.notify_all();
  }
  bool requested() const { return stopped_.load(); }
  // For the next run; only while no worker uses the signal.
  void reset() { stopped_ = false; }

  // Pauses for `milliseconds`; false when a stop was asked for (before or during the pause).
  bool sleepFor(int milliseconds) {
    std::unique_lock guard(lock_);
    return !wake_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return stopped_.load(); });
  }

 private:
  std::atomic<bool> stopped_{false};
  std::mutex lock_;
  std::condition_variable wake_;
};

}  // namespace telvane
