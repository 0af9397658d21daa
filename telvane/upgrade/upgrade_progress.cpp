/*
 * Packs position, phase and a 24-bit version into one 64-bit atomic word. A single load therefore
 * returns all three from the same store, never a mix of two.
 */
#include "telvane/upgrade/upgrade_progress.h"

namespace telvane {

namespace {
// The version wraps after 2^24 stores: 16777215 is followed by 0.
constexpr uint32_t kVersionMask = 0xFFFFFF;
// Layout of the word: position in bits 0-31, phase in 32-39, version in 40-63.
constexpr int kPhaseShift = 32;
constexpr int kVersionShift = 40;
}  // namespace

void CUpgradeProgress::store(int32_t position, UpgradePhase phase) noexcept {
  // Relaxed is enough here, because the version only has to differ between stores. Other threads
  // see it through the word exchange.
  const uint64_t version = nextVersion_.fetch_add(1, std::memory_order_relaxed) & kVersionMask;
  // A negative position keeps its 32 bits here, and sample casts them back, so -1 round-trips.
  const uint64_t word = uint64_t{static_cast<uint32_t>(position)} |
                        (uint64_t{static_cast<uint8_t>(phase)} << kPhaseShift) | (version << kVersionShift);
  word_.exchange(word, std::memory_order_acq_rel);
}

CUpgradeProgress::Sample CUpgradeProgress::sample() const noexcept {
  const uint64_t word = word_.load(std::memory_order_acquire);
  Sample s;
  s.position = static_cast<int32_t>(static_cast<uint32_t>(word));
  s.phase = static_cast<UpgradePhase>(static_cast<uint8_t>(word >> kPhaseShift));
  s.version = static_cast<uint32_t>(word >> kVersionShift) & kVersionMask;
  return s;
}

}  // namespace telvane
