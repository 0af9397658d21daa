#pragma once
// The same package to many devices: each device runs the panel's upgrade command in a session of
// its own (CBatchDeviceSession), at most `parallel` at once; when one ends the next waiting device
// starts. The front ends (the batch dialog, telvane-cli) read the devices' states and progress
// from snapshots and are woken when something changed; nothing here calls them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "telvane/upgrade/batch_device_session.h"

namespace telvane {

inline constexpr int kBatchDefaultParallel = 4;
inline constexpr int kBatchMaxParallel = 64;

// Result texts of the batch's own (the command's message box texts are used as they are).
namespace batch_text {
inline constexpr std::string_view kNotStarted = "the upgrade did not start";
inline constexpr std::string_view kTimedOut = "the upgrade did not end in time";
inline constexpr std::string_view kCancelled = "cancelled";
}  // namespace batch_text

struct BatchUpgradeRequest {
  std::vector<SelectedDevice> devices;  // in the order they are started
  UpgradePanelValues values;            // package path, account, password
  int parallel = kBatchDefaultParallel;
  // Far beyond any method's own bounds; only a library that never reports again reaches it.
  std::chrono::milliseconds deviceLimit = std::chrono::minutes(30);
};

struct BatchUpgradeServices {
  BatchMethodsFactory methods;
  BatchWebLoginCheck webLogin;
};

enum class BatchDeviceState : uint8_t {
  Waiting,
  Running,
  Succeeded,
  Failed,
  Skipped,  // never started: the batch was cancelled first
};

struct BatchDeviceStatus {
  std::string address;  // the device's IP text
  BatchDeviceState state = BatchDeviceState::Waiting;
  ProgressView view;  // the bar's last look
  int percent = 0;    // 0-100, for a bar or a line
  // Why it failed: the command's message box texts joined by "; ", or a batch text. Empty on
  // success.
  std::string result;
  std::chrono::milliseconds elapsed{0};  // from its start to its ending
};

struct BatchSummary {
  int succeeded = 0;
  int failed = 0;
  int skipped = 0;
  std::chrono::milliseconds total{0};  // from start() to the last ending
  bool finished = false;
};

class CBatchUpgrade {
 public:
  CBatchUpgrade(BatchUpgradeRequest request, BatchUpgradeServices services);
  // Cancels what still runs and waits for it.
  ~CBatchUpgrade();
  CBatchUpgrade(const CBatchUpgrade&) = delete;
  CBatchUpgrade& operator=(const CBatchUpgrade&) = delete;

  // Starts the first devices; returns at once. Once only.
  void start();
  // Waiting devices are not started; running ones are stopped as the panel's destruction stops
  // them (a TCP worker gets its stop wait). Any thread.
  void cancel();

  // Any thread.
  std::vector<BatchDeviceStatus> snapshot() const;
  BatchSummary summary() const;
  bool finished() const;
  // Increases with every change of a device's state or progress.
  uint64_t version() const;
  // Waits until version() differs from `seen` or `limit` passes; returns the version then.
  uint64_t waitForChange(uint64_t seen, std::chrono::milliseconds limit) const;
  // Waits until every device has ended; false when `limit` passed first.
  bool waitFinished(std::chrono::milliseconds limit) const;

  int parallel() const { return parallel_; }
  // The most devices that ran at the same time.
  int peakRunning() const;

 private:
  void slotLoop();
  void runDevice(size_t index);
  void changed();  // under lock_

  BatchUpgradeRequest request_;
  BatchUpgradeServices services_;
  int parallel_;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<BatchDeviceStatus> status_;
  size_t next_ = 0;
  int running_ = 0;
  int peak_ = 0;
  int activeSlots_ = 0;
  uint64_t version_ = 0;
  bool started_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point startTime_{};
  std::chrono::milliseconds total_{0};

  std::atomic<bool> stop_{false};
  std::vector<std::thread> slots_;
};

}  // namespace telvane
