#pragma once
// The progress counter of a TCP upgrade worker (0-100) and the phase it is in, written by the worker and
// read from any thread. Each change is also handed to a sink, on the worker's thread; the front
// end routes it to its own thread.
#include <atomic>
#include <functional>

namespace telvane {

enum class TcpUpgradePhase {
  Idle,
  Upload,    // the package travels to the device: 0-50
  Flashing,  // the device reports its flashing progress over HTTP: 50-100
  Reboot,    // the device is followed through its reboot by ping: 50-100
  Done,
};

struct TcpUpgradeProgress {
  int progress = 0;
  TcpUpgradePhase phase = TcpUpgradePhase::Idle;
};

class CTcpUpgradeProgress {
 public:
  using Sink = std::function<void(const TcpUpgradeProgress&)>;

  explicit CTcpUpgradeProgress(Sink sink = {}) : sink_(std::move(sink)) {}

  // For the next run; only while no worker writes the counter.
  void reset(Sink sink) {
    counter_ = 0;
    phase_ = TcpUpgradePhase::Idle;
    sink_ = std::move(sink);
  }

  // Stores the value with an atomic exchange; the sink hears of it only when it changed.
  void set(int progress) {
    if (counter_.exchange(progress) != progress) notify();
  }
  void setPhase(TcpUpgradePhase phase) {
    if (phase_.exchange(phase) != phase) notify();
  }
  int value() const { return counter_.load(); }
  TcpUpgradePhase phase() const { return phase_.load(); }

 private:
  void notify() {
    if (sink_) sink_(TcpUpgradeProgress{counter_.load(), phase_.load()});
  }

  std::atomic<int> counter_{0};
  std::atomic<TcpUpgradePhase> phase_{TcpUpgradePhase::Idle};
  Sink sink_;
};

}  // namespace telvane
