// What `upgrade --batch` writes while devices run side by side: endings and the summary on the
// output, progress on the error stream, never one device's output broken by another's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "telvane/cli/upgrade_batch_printer.h"

namespace {

using namespace telvane;
using namespace std::chrono_literals;

BatchDeviceStatus status(const std::string& ip, BatchDeviceState state, ProgressView view = {}, std::string result = "",
                         std::chrono::milliseconds elapsed = 0ms) {
  BatchDeviceStatus s;
  s.address = ip;
  s.state = state;
  s.view = view;
  // The percent follows the view: 100 when complete, the position when active, otherwise 0.
  s.percent = view.look == ProgressLook::Complete ? 100 : view.look == ProgressLook::Active ? view.position : 0;
  s.result = std::move(result);
  s.elapsed = elapsed;
  return s;
}

TEST(BatchPrinter, PipedProgressIsALinePerDevicePerTenAndEndingsALineEach) {
  std::ostringstream out, err;
  // The two flags select terminal and JSON output and are set the other way in the tests below;
  // here both are off.
  cli::CBatchPrinter printer(out, err, false, false);
  const auto a = "10.1.0.1", b = "10.1.0.2";
  // 12% is a's first progress and is written; b is Waiting and writes nothing.
  printer.update({status(a, BatchDeviceState::Running, ProgressView::active(12, UpgradePhase::Upload)),
                  status(b, BatchDeviceState::Waiting)});
  printer.update({status(a, BatchDeviceState::Running, ProgressView::active(18, UpgradePhase::Upload)),
                  status(b, BatchDeviceState::Running, ProgressView::active(3, UpgradePhase::Upload))});
  // A failure is an ending: it goes to the output with its message, and 1234 ms is shown as 1.2 s.
  printer.update({status(a, BatchDeviceState::Running, ProgressView::active(50, UpgradePhase::Reboot)),
                  status(b, BatchDeviceState::Failed, ProgressView::active(0, UpgradePhase::None),
                         "Upload file failed!", 1234ms)});
  printer.update({status(a, BatchDeviceState::Succeeded, ProgressView::complete(), "", 6050ms),
                  status(b, BatchDeviceState::Failed, ProgressView::active(0, UpgradePhase::None),
                         "Upload file failed!", 1234ms)});
  // Skipped is 0 here and the summary leaves it out; the terminal test below shows it when it is
  // 11.
  printer.finish({1, 1, 0, 7300ms, true});
  EXPECT_EQ(err.str(),
            "progress 10.1.0.1 12% upload\n"  // 18 is in the same ten
            "progress 10.1.0.2 3% upload\n"
            "progress 10.1.0.1 50% reboot\n");
  EXPECT_EQ(out.str(),
            "10.1.0.2 failed: Upload file failed! (1.2 s)\n"
            "10.1.0.1 succeeded (6.0 s)\n"  // each ending once, though it stays in the snapshots
            "summary: 1 succeeded, 1 failed, 7.3 s\n");
}

TEST(BatchPrinter, OnATerminalOneStatusLineThatEndingsClearFirst) {
  std::ostringstream out, err;
  cli::CBatchPrinter printer(out, err, true, false);
  std::vector<BatchDeviceStatus> many;
  for (int i = 0; i < 12; ++i)
    many.push_back(status("10.1.0." + std::to_string(100 + i), BatchDeviceState::Running,
                          ProgressView::active(40, UpgradePhase::Upload)));
  printer.update(many);
  const std::string line = err.str();
  ASSERT_TRUE(line.starts_with("\r[0/12 ended] 10.1.0.100 40% 10.1.0.101 40%")) << line;
  // The status line lists running devices until it would pass kStatusWidth. It is then cut with
  // "..." and ends with the erase-to-end-of-line sequence.
  EXPECT_TRUE(line.ends_with("...\x1b[K")) << "cut so that it never wraps: " << line;
  // One byte is for the carriage return and three for ESC [ K, around at most kStatusWidth visible
  // characters.
  EXPECT_LE(line.size(), 1 + cli::CBatchPrinter::kStatusWidth + 3);
  EXPECT_EQ(out.str(), "");

  many[0] = status("10.1.0.100", BatchDeviceState::Succeeded, ProgressView::complete(), "", 2000ms);
  err.str("");
  printer.update(many);
  // An ending first clears the status line, so the line written to the output does not land in the
  // middle of it. The status line is then redrawn with the new count.
  EXPECT_TRUE(err.str().starts_with("\r\x1b[K\r[1/12 ended]")) << err.str();
  EXPECT_EQ(out.str(), "10.1.0.100 succeeded (2.0 s)\n");
  printer.finish({1, 0, 11, 2500ms, true});
  EXPECT_EQ(out.str(), "10.1.0.100 succeeded (2.0 s)\nsummary: 1 succeeded, 0 failed, 11 skipped, 2.5 s\n");
}

TEST(BatchPrinter, JsonIsOneObjectPerLine) {
  std::ostringstream out, err;
  cli::CBatchPrinter printer(out, err, false, true);
  printer.update({status("10.1.0.7", BatchDeviceState::Failed, {}, "Password error!", 40ms),
                  status("10.1.0.8", BatchDeviceState::Skipped, {}, "cancelled")});
  printer.finish({0, 1, 1, 41ms, true});
  std::istringstream in(out.str());
  std::string line;
  // Seconds are given to tenths, so 40 ms gives 0.0.
  std::getline(in, line);
  EXPECT_EQ(
      nlohmann::json::parse(line),
      nlohmann::json({{"ip", "10.1.0.7"}, {"result", "failed"}, {"message", "Password error!"}, {"seconds", 0.0}}));
  std::getline(in, line);
  EXPECT_EQ(nlohmann::json::parse(line).at("result"), "skipped");
  std::getline(in, line);
  EXPECT_EQ(nlohmann::json::parse(line),
            nlohmann::json({{"summary", {{"succeeded", 0}, {"failed", 1}, {"skipped", 1}, {"seconds", 0.0}}}}));
  // The summary is the last line, and nothing follows it.
  EXPECT_FALSE(std::getline(in, line));
}

}  // namespace
