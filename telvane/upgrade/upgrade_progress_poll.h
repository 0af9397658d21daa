#pragma once
// Following a device's own flashing over its web interface once the package is uploaded: the
// reported percentage moves the progress from 50 to 100.
#include <string>
#include <string_view>

#include "telvane/upgrade/stop_signal.h"
#include "telvane/upgrade/tcp_upgrade_progress.h"
#include "telvane/upgrade/upgrade_timings.h"

namespace telvane {

class CHttpRequest;

struct ProgressPollTarget {
  std::string address;  // the device's IP text
  std::string webPort;  // its HTTP port text, as listed
  std::string user;
  std::string password;
};

// "http://<address>:<port>/vb.htm?setuser=<user>&upgradeprocess".
std::string progressPollUrl(const ProgressPollTarget& target);

// The percentage in a progress page: the decimal number after the first "process=", up to the
// first "<br>", line feed or the end, truncated toward zero. No "process=", or text that is not a
// number, reads as 0.
int parseProcessReport(std::string_view body);

// n / 2 + 50, truncating toward zero.
inline int progressFromReport(int n) { return n / 2 + 50; }

enum class PollOutcome {
  Completed,  // the progress reached 100
  Stalled,    // it did not change for the stall limit
  Stopped,
};

// Asks once per cycle until the device reports completion. `http` is the client to use.
PollOutcome runProgressPoll(const ProgressPollTarget& target, CHttpRequest& http, CTcpUpgradeProgress& progress,
                            CStopSignal& stop, const UpgradeTimings& timings);

}  // namespace telvane
