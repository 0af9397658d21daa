#pragma once
// Following a device through its reboot by ping, after its package was uploaded: the progress
// moves from 50 towards 98 while the device is watched going down or coming back.
#include <string>

#include "platform/icmp_echo.h"
#include "telvane/upgrade/stop_signal.h"
#include "telvane/upgrade/tcp_upgrade_progress.h"
#include "telvane/upgrade/upgrade_timings.h"

namespace telvane {

// The two echoes a wait uses: one probe at its start, then one echo per cycle.
class IEchoProbe {
 public:
  virtual ~IEchoProbe() = default;
  virtual bool probe(const std::string& target) = 0;
  virtual bool echo(const std::string& target) = 0;
};

// Echo by ICMP through the platform (datagram socket where allowed, raw socket otherwise, or the
// kind asked for).
class CIcmpEchoProbe : public IEchoProbe {
 public:
  explicit CIcmpEchoProbe(platform::IcmpSocketKind kind = platform::IcmpSocketKind::Automatic) : kind_(kind) {}
  bool probe(const std::string& target) override { return platform::probeEcho(target, kind_); }
  bool echo(const std::string& target) override { return platform::cycleEcho(target, kind_); }

 private:
  platform::IcmpSocketKind kind_;
};

enum class RebootWaitKind {
  OpenEndedDown,  // until the device stops answering (bounded by the stall limit)
  Up,             // until the device answers again, at most 16 cycles
  BoundedDown,    // until the device stops answering, at most 16 cycles
};

enum class WaitOutcome {
  Ended,    // the wait ran its course; the caller sets 100
  Stalled,  // the device kept answering with the progress held at 98 for the stall limit
  Stopped,
};

inline constexpr int kRebootWaitCeiling = 98;

WaitOutcome runRebootWait(RebootWaitKind kind, const std::string& target, IEchoProbe& echo,
                          CTcpUpgradeProgress& progress, CStopSignal& stop, const UpgradeTimings& timings);

}  // namespace telvane
