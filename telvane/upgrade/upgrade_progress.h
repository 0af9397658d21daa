#pragma once
// The upgrade's progress: what the bar shows, and the counter that worker threads write and the
// user-interface thread reads.
#include <atomic>
#include <cstdint>

namespace telvane {

// Where a running upgrade is. The libraries report one figure for their whole run; it is shown
// as the upload.
enum class UpgradePhase : uint8_t { None = 0, Upload, Flashing, Reboot };

// How the bar is drawn.
enum class ProgressLook : uint8_t {
  Idle,      // no text, white to light grey, position 99
  Active,    // percentage text, green to blue, revealed up to the position
  Complete,  // the finishing look of a successful upgrade: the active colours over the whole bar and
             // "100%"; a plain bar at the upper bound would read as empty
};

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

namespace progress_look {
inline constexpr int kLower = 0;
inline constexpr int kUpper = 100;
inline constexpr int kIdlePosition = 99;
inline constexpr Rgb kIdleStart{255, 255, 255};
inline constexpr Rgb kIdleEnd{240, 240, 240};
inline constexpr Rgb kActiveStart{0, 255, 0};
inline constexpr Rgb kActiveEnd{0, 0, 255};
}  // namespace progress_look

struct ProgressView {
  ProgressLook look = ProgressLook::Idle;
  int position = progress_look::kIdlePosition;
  UpgradePhase phase = UpgradePhase::None;
  bool operator==(const ProgressView&) const = default;

  static constexpr ProgressView idle() { return {}; }
  static constexpr ProgressView active(int position, UpgradePhase phase) {
    return {ProgressLook::Active, position, phase};
  }
  static constexpr ProgressView complete() { return {ProgressLook::Complete, progress_look::kUpper}; }
};

// The progress counter. Writers (worker threads, library callbacks) store position and phase in one
// atomic exchange; each store carries a new version, so a reader on the user-interface thread can
// tell an update from a value it has already shown, even when the position did not move.
class CUpgradeProgress {
 public:
  struct Sample {
    int32_t position = 0;
    UpgradePhase phase = UpgradePhase::None;
    uint32_t version = 0;  // 24 bits, wraps
  };

  // A worker's update. Any thread.
  void store(int32_t position, UpgradePhase phase) noexcept;
  // Back to 0 before a new run.
  void reset() noexcept { store(0, UpgradePhase::None); }
  Sample sample() const noexcept;
  int32_t position() const noexcept { return sample().position; }

 private:
  std::atomic<uint64_t> word_{0};
  std::atomic<uint32_t> nextVersion_{1};
};

}  // namespace telvane
