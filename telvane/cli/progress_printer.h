#pragma once
// The upgrade's progress on the command line's error stream: on a terminal one bar redrawn in
// place with the percentage and the phase; otherwise (a pipe, a log file) one line each time the
// percentage enters another ten or the phase changes, so that logs stay short.
#include <ostream>
#include <string>

#include "telvane/upgrade/upgrade_progress.h"

namespace telvane::cli {

// "upload", "flashing", "reboot"; empty for none.
std::string_view phaseName(UpgradePhase phase);

class CProgressPrinter {
 public:
  static constexpr int kBarWidth = 30;

  CProgressPrinter(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

  void show(const ProgressView& view);
  // Ends the bar's line on a terminal; nothing otherwise.
  void finish();

 private:
  void drawBar(int percent, std::string_view phase);

  std::ostream& out_;
  bool terminal_;
  bool barOpen_ = false;
  int lastTen_ = -1;
  UpgradePhase lastPhase_ = UpgradePhase::None;
  bool lastComplete_ = false;
};

}  // namespace telvane::cli
