/*
 * Renders upgrade progress views. On a terminal it redraws one bar line in place; otherwise it
 * prints a plain line only when the tens figure, the phase or completion changes. finish closes an
 * open bar with a newline.
 */
#include "telvane/cli/progress_printer.h"

#include <algorithm>

namespace telvane::cli {

std::string_view phaseName(UpgradePhase phase) {
  switch (phase) {
    case UpgradePhase::Upload:
      return "upload";
    case UpgradePhase::Flashing:
      return "flashing";
    case UpgradePhase::Reboot:
      return "reboot";
    case UpgradePhase::None:
      break;
  }
  return "";
}

void CProgressPrinter::drawBar(int percent, std::string_view phase) {
  // Truncating division: for example, 45% gives 45 * kBarWidth / 100 filled cells. The bar clamps
  // to 0 through 100, but the figure prints the value as given.
  const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
  out_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(kBarWidth - filled), '.') << "] ";
  std::string figure = std::to_string(percent) + "%";
  // Right-aligns the figure in four characters, so "5%" becomes "  5%" and "100%" gets no padding.
  out_ << std::string(figure.size() < 4 ? 4 - figure.size() : 0, ' ') << figure;
  // Padded so that a shorter phase name wipes a longer one.
  std::string name(phase);
  // Eight characters fit "flashing", the longest name; resize also cuts anything longer.
  name.resize(8, ' ');
  out_ << ' ' << name << std::flush;
  barOpen_ = true;
}

void CProgressPrinter::show(const ProgressView& view) {
  // The idle look is the bar at rest: it ends a library upgrade that reached 100, and shows
  // nothing new.
  if (view.look == ProgressLook::Idle) return;
  const bool complete = view.look == ProgressLook::Complete;
  const int percent = complete ? 100 : view.position;
  const std::string_view phase = complete ? std::string_view("done") : phaseName(view.phase);
  if (terminal_) {
    drawBar(percent, phase);
    return;
  }
  // For example, 37% and then 39% in the same phase share ten == 3 and print once; 40% prints
  // again.
  const int ten = std::clamp(percent, 0, 100) / 10;
  if (ten == lastTen_ && view.phase == lastPhase_ && complete == lastComplete_) return;
  lastTen_ = ten;
  lastPhase_ = view.phase;
  lastComplete_ = complete;
  out_ << "progress " << percent << "%";
  // The None phase has an empty name, so nothing follows the percent.
  if (!phase.empty()) out_ << ' ' << phase;
  out_ << '\n' << std::flush;
}

void CProgressPrinter::finish() {
  // Only the terminal path opens a bar, so elsewhere finish prints nothing.
  if (barOpen_) out_ << '\n' << std::flush;
  barOpen_ = false;
}

}  // namespace telvane::cli
