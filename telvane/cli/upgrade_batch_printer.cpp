/*
 * Implements CBatchPrinter. update compares each snapshot with a Seen record per device, matched
 * by index, so the devices must keep their order across snapshots. A device that has just ended
 * gets one result line on the output. Off a terminal, a running device gets a progress line when
 * its ten, phase or completion changes; on a terminal one status line is redrawn instead. The
 * status line is erased before any result line is written and redrawn after, and finish erases it
 * before writing the summary as text or JSON.
 */
#include "telvane/cli/upgrade_batch_printer.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "telvane/cli/progress_printer.h"

namespace telvane::cli {

namespace {

std::string seconds(std::chrono::milliseconds ms) {
  char text[32];
  // The result is always one decimal, for example 1234 ms gives "1.2".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms.count()) / 1000.0);
  return text;
}

double secondsValue(std::chrono::milliseconds ms) {
  // One decimal, as the text lines show it.
  return static_cast<double>((ms.count() + 50) / 100) / 10.0;
}

const char* stateWord(BatchDeviceState state) {
  switch (state) {
    case BatchDeviceState::Succeeded:
      return "succeeded";
    case BatchDeviceState::Failed:
      return "failed";
    case BatchDeviceState::Skipped:
      return "skipped";
    case BatchDeviceState::Running:
      return "running";
    case BatchDeviceState::Waiting:
      // Waiting leaves the switch and takes the return after it, as does any value outside the
      // enum.
      break;
  }
  return "waiting";
}

bool ended(BatchDeviceState state) {
  return state == BatchDeviceState::Succeeded || state == BatchDeviceState::Failed ||
         state == BatchDeviceState::Skipped;
}

}  // namespace

void CBatchPrinter::update(const std::vector<BatchDeviceStatus>& devices) {
  // seen_ only grows; a device keeps its record for as long as it keeps its index.
  if (seen_.size() < devices.size()) seen_.resize(devices.size());
  bool endings = false;
  for (size_t i = 0; i < devices.size(); ++i) {
    const BatchDeviceStatus& d = devices[i];
    Seen& seen = seen_[i];
    // An ending is printed only on the change into an ended state. Seen.state is updated below, so
    // later snapshots of the same device stay silent.
    if (ended(d.state) && !ended(seen.state)) {
      // The status is cleared once, before the first ending of this update.
      if (!endings) clearStatus();
      endings = true;
      printEnding(d);
    } else if (!terminal_ && d.state == BatchDeviceState::Running) {
      progressLine(d, seen);
    }
    seen.state = d.state;
  }
  // On a terminal the status is redrawn on every update, which also puts it back after any ending
  // lines.
  if (terminal_) drawStatus(devices);
}

void CBatchPrinter::printEnding(const BatchDeviceStatus& d) {
  if (json_) {
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["ip"] = d.address;
    line["result"] = stateWord(d.state);
    line["message"] = d.result;
    line["seconds"] = secondsValue(d.elapsed);
    out_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
    return;
  }
  out_ << d.address << ' ' << stateWord(d.state);
  if (!d.result.empty()) out_ << ": " << d.result;
  out_ << " (" << seconds(d.elapsed) << " s)\n" << std::flush;
}

void CBatchPrinter::progressLine(const BatchDeviceStatus& d, Seen& seen) {
  // An idle view writes nothing and leaves the Seen record as it was.
  if (d.view.look == ProgressLook::Idle) return;
  const bool complete = d.view.look == ProgressLook::Complete;
  // A percentage is clamped, then divided into tens: 57 gives 5, 100 gives 10, -3 gives 0. A line
  // appears only when the ten, phase or completion changes, so 51 to 59 is silent and 60 prints.
  const int ten = std::clamp(d.percent, 0, 100) / 10;
  if (ten == seen.ten && d.view.phase == seen.phase && complete == seen.complete) return;
  seen.ten = ten;
  seen.phase = d.view.phase;
  seen.complete = complete;
  // A complete view shows "done" in place of its phase; an empty phase name is left out of the
  // line.
  const std::string_view phase = complete ? std::string_view("done") : phaseName(d.view.phase);
  progress_ << "progress " << d.address << ' ' << d.percent << '%';
  if (!phase.empty()) progress_ << ' ' << phase;
  progress_ << '\n' << std::flush;
}

void CBatchPrinter::drawStatus(const std::vector<BatchDeviceStatus>& devices) {
  size_t done = 0;
  std::string running;
  for (const BatchDeviceStatus& d : devices) {
    if (ended(d.state)) ++done;
    if (d.state != BatchDeviceState::Running) continue;
    running += ' ' + d.address + ' ' + std::to_string(d.percent) + '%';
  }
  std::string line = "[" + std::to_string(done) + "/" + std::to_string(devices.size()) + " ended]" + running;
  // A long line is cut to 76 characters plus "...", which makes exactly kStatusWidth.
  if (line.size() > kStatusWidth) line = line.substr(0, kStatusWidth - 3) + "...";
  // Erases what a longer previous line left.
  progress_ << '\r' << line << "\x1b[K" << std::flush;
  statusOpen_ = true;
}

void CBatchPrinter::clearStatus() {
  // Does nothing when no status line is drawn, so ending lines off a terminal get no stray escape
  // codes.
  if (!statusOpen_) return;
  progress_ << "\r\x1b[K" << std::flush;
  statusOpen_ = false;
}

void CBatchPrinter::finish(const BatchSummary& summary) {
  clearStatus();
  if (json_) {
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    counts["succeeded"] = summary.succeeded;
    counts["failed"] = summary.failed;
    counts["skipped"] = summary.skipped;
    counts["seconds"] = secondsValue(summary.total);
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["summary"] = counts;
    out_ << line.dump() << '\n' << std::flush;
    return;
  }
  out_ << "summary: " << summary.succeeded << " succeeded, " << summary.failed << " failed";
  // Text leaves out a zero skipped count, while the JSON summary always carries it.
  if (summary.skipped > 0) out_ << ", " << summary.skipped << " skipped";
  out_ << ", " << seconds(summary.total) << " s\n" << std::flush;
}

}  // namespace telvane::cli
