// The upgrade's progress on stderr: a bar redrawn in place on a terminal, one line per ten percent
// or phase change otherwise.
#include "telvane/cli/progress_printer.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace telvane;
using telvane::cli::CProgressPrinter;

TEST(ProgressPrinter, PipedOutputHasOneLinePerTenPercentOrPhase) {
  std::ostringstream out;
  CProgressPrinter printer(out, false);
  for (int p : {0, 3, 9, 10, 19, 25, 50}) printer.show(ProgressView::active(p, UpgradePhase::Upload));
  // The same figure in the next phase is a change.
  for (int p : {50, 52, 58, 61, 98, 100}) printer.show(ProgressView::active(p, UpgradePhase::Reboot));
  printer.show(ProgressView::complete());
  printer.show(ProgressView::idle());  // the bar at rest adds nothing
  printer.finish();
  EXPECT_EQ(out.str(),
            "progress 0% upload\n"
            "progress 10% upload\n"
            "progress 25% upload\n"
            "progress 50% upload\n"
            "progress 50% reboot\n"
            "progress 61% reboot\n"
            "progress 98% reboot\n"
            "progress 100% reboot\n"
            "progress 100% done\n");
}

TEST(ProgressPrinter, AFailureBackToNothingIsShownWithoutAPhase) {
  std::ostringstream out;
  CProgressPrinter printer(out, false);
  printer.show(ProgressView::active(40, UpgradePhase::Flashing));
  printer.show(ProgressView::active(0, UpgradePhase::None));
  EXPECT_EQ(out.str(), "progress 40% flashing\nprogress 0%\n");
}

TEST(ProgressPrinter, TerminalRedrawsOneBarAndEndsItsLineOnce) {
  std::ostringstream out;
  CProgressPrinter printer(out, true);
  printer.show(ProgressView::active(50, UpgradePhase::Upload));
  printer.show(ProgressView::active(73, UpgradePhase::Flashing));
  printer.show(ProgressView::complete());
  printer.finish();
  printer.finish();
  const std::string half = std::string(15, '#') + std::string(15, '.');
  const std::string most = std::string(21, '#') + std::string(9, '.');
  const std::string full = std::string(30, '#');
  EXPECT_EQ(out.str(),
            "\r[" + half + "]  50% upload  " + "\r[" + most + "]  73% flashing" + "\r[" + full + "] 100% done    \n");
}
