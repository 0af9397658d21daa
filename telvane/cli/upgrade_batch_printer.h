#pragma once
// What `upgrade --batch` writes while it runs: one line on the output per device when it ends and
// a summary line at the end (as text, or as one JSON object per line with --json); progress on
// the error stream, either one status line redrawn in place (a terminal) or a line per device each
// time its percentage enters another ten or its phase changes (a pipe, a log file). Devices run
// side by side, so a single bar would be garbled: every progress line names its device.
#include <ostream>
#include <vector>

#include "telvane/upgrade/batch_upgrade.h"

namespace telvane::cli {

class CBatchPrinter {
 public:
  // The status line is cut to this width so that it never wraps, which would leave stale lines.
  static constexpr size_t kStatusWidth = 79;

  CBatchPrinter(std::ostream& out, std::ostream& progress, bool terminal, bool json)
      : out_(out), progress_(progress), terminal_(terminal), json_(json) {}

  // Writes what changed since the last snapshot.
  void update(const std::vector<BatchDeviceStatus>& devices);
  // The summary line; ends the status line first.
  void finish(const BatchSummary& summary);

 private:
  struct Seen {
    BatchDeviceState state = BatchDeviceState::Waiting;
    int ten = -1;
    UpgradePhase phase = UpgradePhase::None;
    bool complete = false;
  };
  void printEnding(const BatchDeviceStatus& device);
  void progressLine(const BatchDeviceStatus& device, Seen& seen);
  void drawStatus(const std::vector<BatchDeviceStatus>& devices);
  void clearStatus();

  std::ostream& out_;
  std::ostream& progress_;
  bool terminal_;
  bool json_;
  std::vector<Seen> seen_;
  bool statusOpen_ = false;
};

}  // namespace telvane::cli
