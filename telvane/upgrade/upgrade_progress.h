#pragma once
// The progress counter of an upgrade (0-100) and the phase it is in, written by the worker and
// read from any thread. Each change is also handed to a sink, on the worker's thread; the front
// end routes it to its own thread.
#include <atomic>
#include <functional>

namespace telvane {

enum class UpgradePhase {
  Idle,
  Upload,    // the package travels to the device: 0-50
  Flashing,  // the device reports its flashing progress over HTTP: 50-100
  Reboot,    // the device is followed through its reboot by ping: 50-100
  Done,
};

struct UpgradeProgress {
  int progress = 0;
  UpgradePhase phase = UpgradePhase::Idle;
};

class CUpgradeProgress {
 public:
  using Sink = std::function<void(const UpgradeProgress&)>;

  explicit CUpgradeProgress(Sink sink = {}) : sink_(std::move(sink)) {}

  // For the next run; only while no worker writes the counter.
  void reset(Sink sink) {
    counter_ = 0;
    phase_ = UpgradePhase::Idle;
    sink_ = std::move(sink);
  }

  // Stores the value with an atomic exchange; the sink hears of it only when it changed.
  void set(int progress) {
    if (counter_.exchange(progress) != progress) notify();
  }
  void setPhase(UpgradePhase phase) {
    if (phase_.exchange(phase) != phase) notify();
  }
  int value() const { return counter_.load(); }
  UpgradePhase phase() const { return phase_.load(); }

 private:
  void notify() {
    if (sink_) sink_(UpgradeProgress{counter_.load(), phase_.load()});
  }

  std::atomic<int> counter_{0};
  std::atomic<UpgradePhase> phase_{UpgradePhase::Idle};
  Sink sink_;
};

}  // namespace telvane
