#pragma once
// The firmware upload over the TCP command protocol, in its three variants, and the phase that
// follows it (HTTP progress poll or reboot wait by ping), run on a worker thread of its own.
//
// A front end starts one CTcpUpgrade per upgrade, reads its progress and phase at any time (or
// hears of each change through the progress sink), and gets the result once through the
// completion sink. Both sinks are called on the worker thread: route them to the user-interface
// thread before touching any control.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "telvane/upgrade/reboot_wait.h"
#include "telvane/upgrade/stop_signal.h"
#include "telvane/upgrade/tcp_upgrade_link.h"
#include "telvane/upgrade/tcp_upgrade_progress.h"
#include "telvane/upgrade/upgrade_results.h"
#include "telvane/upgrade/upgrade_timings.h"

namespace telvane {

class CHttpRequest;

enum class TcpUpgradeVariant {
  Plain = 1,          // stream, final reply carries the result code, then a ping wait by type
  Prefixed = 2,       // 4-byte length prefix, then the device's flashing progress over HTTP
  PrefixedReboot = 3  // 4-byte length prefix, then the bounded down-wait
};

struct TcpUpgradeRequest {
  std::string address;      // the device's IP text
  std::string webPort;      // its HTTP port text; read as a decimal number (not a number: 0)
  std::string packagePath;  // UTF-8 path of the package file
  TcpUpgradeVariant variant = TcpUpgradeVariant::Plain;
  int32_t typeCode = 0;  // plain stream: 0-99 waits for the device to go down, others to come back
  std::string user;      // Prefixed: credentials of the progress page
  std::string password;
};

// The wait that follows a plain stream upload for a device type code.
inline RebootWaitKind plainStreamWait(int32_t typeCode) {
  return typeCode >= 0 && typeCode <= 99 ? RebootWaitKind::OpenEndedDown : RebootWaitKind::Up;
}

// "CMD:UPGRADE MCTP/1.0 CS\n@<length>@\nEND\n" with the low 32 bits of the package length.
std::string upgradeCommandText(uint64_t packageLength);

// The plain stream's result from its final reply: the decimal number right after the first "@",
// when a second "@" follows it; kUpgradeNoResultCode when the reply is empty, has fewer than two
// "@" or no number there.
int resultFromFinalReply(std::string_view reply);

// Upload progress after `sent` of `length` bytes: (sent * 100 / length) / 2, in 64-bit integers.
inline int uploadProgress(uint64_t sent, uint64_t length) {
  return length == 0 ? 0 : static_cast<int>((sent * 100 / length) / 2);
}

// The port number of a port text, read like a C decimal conversion: leading digits, else 0.
long portNumber(const std::string& text);

struct TcpUpgradeCompletion {
  TcpUpgradeVariant variant = TcpUpgradeVariant::Plain;
  int result = kUpgradeOk;
  // The worker was asked to stop before it ended on its own; `result` then tells where it was and
  // nothing is to be shown.
  bool stopped = false;
  std::string message;  // the message box text of the ending ("" for success)
};

// What one worker run needs besides its request. The echo and the HTTP client default to the
// real ones.
struct TcpUpgradeContext {
  CTcpUpgradeProgress& progress;
  CStopSignal& stop;
  CTcpUpgradeLink& link;
  UpgradeTimings timings;
  IEchoProbe* echo = nullptr;
  CHttpRequest* http = nullptr;
};

// Runs one worker to its end on the calling thread and returns its result code.
int runTcpUpgradeWorker(const TcpUpgradeRequest& request, TcpUpgradeContext& context);

class CTcpUpgrade {
 public:
  using ProgressSink = CTcpUpgradeProgress::Sink;
  using CompletionSink = std::function<void(const TcpUpgradeCompletion&)>;

  CTcpUpgrade() = default;
  // Stops a running worker and waits for it.
  ~CTcpUpgrade();
  CTcpUpgrade(const CTcpUpgrade&) = delete;
  CTcpUpgrade& operator=(const CTcpUpgrade&) = delete;

  // Starts the worker thread; false (and nothing started) while a worker still runs. A finished
  // worker is joined first. `echo` and `http` replace the real ping and web client (tests).
  bool start(TcpUpgradeRequest request, ProgressSink onProgress, CompletionSink onFinished, UpgradeTimings timings = {},
             std::shared_ptr<IEchoProbe> echo = nullptr, std::shared_ptr<CHttpRequest> http = nullptr);

  int progress() const { return progress_.value(); }
  TcpUpgradePhase phase() const { return progress_.phase(); }
  bool running() const;
  // The ending of the last run, once it has ended.
  std::optional<TcpUpgradeCompletion> completion() const;

  // Clears the run flag: uploads stop sending, blocked transfers and waits return, and the worker
  // ends soon with `stopped` set.
  void requestStop();
  void join();

 private:
  CTcpUpgradeProgress progress_;
  CStopSignal stop_;
  CTcpUpgradeLink link_;
  std::thread worker_;
  mutable std::mutex lock_;
  bool running_ = false;
  std::optional<TcpUpgradeCompletion> completion_;
};

}  // namespace telvane
