/*
 * Drives the reboot phase's progress upward from 50 while echoing the device once per cycle. The
 * wait ends on the state its kind awaits, on a stop, or on a stall.
 */
#include "telvane/upgrade/reboot_wait.h"

#include <algorithm>
#include <chrono>

namespace telvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUploadEnd = 50;

}  // namespace

WaitOutcome runRebootWait(RebootWaitKind kind, const std::string& target, IEchoProbe& echo,
                          CTcpUpgradeProgress& progress, CStopSignal& stop, const UpgradeTimings& timings) {
  progress.setPhase(TcpUpgradePhase::Reboot);
  int current = kUploadEnd;
  progress.set(current);
  // The settle pause comes before the first probe, and a stop during it ends the wait at once.
  if (!stop.sleepFor(timings.settleMs)) return WaitOutcome::Stopped;
  bool answered = echo.probe(target);

  switch (kind) {
    case RebootWaitKind::OpenEndedDown: {
      // If the first probe already finds the device silent, the wait ends without any cycle.
      if (!answered) return WaitOutcome::Ended;
      auto lastChange = Clock::now();
      do {
        answered = echo.echo(target);
        // Steps of 2 from 50 reach the 98 ceiling after 24 cycles. After that, lastChange no
        // longer moves, so the stall clock runs only while the bar is held at 98.
        int next = std::min(current + 2, kRebootWaitCeiling);
        if (next != current) lastChange = Clock::now();
        current = next;
        progress.set(current);
        if (!stop.sleepFor(timings.cycleMs)) return WaitOutcome::Stopped;
        if (answered && Clock::now() - lastChange >= std::chrono::milliseconds(timings.stallLimitMs))
          return WaitOutcome::Stalled;
      } while (answered);
      return WaitOutcome::Ended;
    }
    case RebootWaitKind::Up:
    case RebootWaitKind::BoundedDown: {
      // The up-wait ends on an answer, the bounded down-wait on silence; reaching the ceiling
      // counts as the awaited end.
      const bool awaited = kind == RebootWaitKind::Up;
      if (answered == awaited) return WaitOutcome::Ended;
      do {
        answered = echo.echo(target);
        current += 3;
        // Steps of 3 from 50 reach 98 on the 16th cycle. The wait then pauses, clamps the progress
        // to 98 and forces the awaited answer, so it never runs more than 16 cycles.
        if (current >= kRebootWaitCeiling) {
          if (!stop.sleepFor(timings.boundPauseMs)) return WaitOutcome::Stopped;
          current = kRebootWaitCeiling;
          answered = awaited;
        }
        progress.set(current);
        if (!stop.sleepFor(timings.cycleMs)) return WaitOutcome::Stopped;
      } while (answered != awaited);
      return WaitOutcome::Ended;
    }
  }
  return WaitOutcome::Ended;
}

}  // namespace telvane
