#include "telvane/upgrade/tcp_upgrade_workers.h"

#include <thread>

namespace telvane {

namespace {
constexpr auto kStopPoll = std::chrono::milliseconds(10);
}  // namespace

TcpUpgradeVariant tcpUpgradeVariantOf(TcpVariant variant) {
  switch (variant) {
    case TcpVariant::PlainStream:
      return TcpUpgradeVariant::Plain;
    case TcpVariant::LengthPrefixedPoll:
      return TcpUpgradeVariant::Prefixed;
    case TcpVariant::LengthPrefixedWait:
      return TcpUpgradeVariant::PrefixedReboot;
  }
  return TcpUpgradeVariant::Plain;
}

std::optional<UpgradePhase> upgradePhaseOf(TcpUpgradePhase phase) {
  switch (phase) {
    case TcpUpgradePhase::Upload:
      return UpgradePhase::Upload;
    case TcpUpgradePhase::Flashing:
      return UpgradePhase::Flashing;
    case TcpUpgradePhase::Reboot:
      return UpgradePhase::Reboot;
    case TcpUpgradePhase::Idle:
    case TcpUpgradePhase::Done:
      break;
  }
  return std::nullopt;
}

CTcpUpgradeWorkers::CTcpUpgradeWorkers(UpgradeTimings timings, EchoFactory echo)
    : timings_(timings), echo_(std::move(echo)) {}

CTcpUpgradeWorkers::~CTcpUpgradeWorkers() {
  // ~CTcpUpgrade asks a running worker to stop and joins it.
  current_.reset();
}

bool CTcpUpgradeWorkers::start(const TcpUpgradeJob& job, std::shared_ptr<UpgradeWorkerShare> share,
                               std::function<void(int result)> done) {
  if (!share) return false;
  TcpUpgradeRequest request;
  request.address = job.deviceAddress;
  request.webPort = job.webPort;
  request.packagePath = job.filePath;
  request.variant = tcpUpgradeVariantOf(job.variant);
  request.typeCode = job.typeCode;
  request.user = job.userName;
  request.password = job.password;

  // A finished predecessor is joined here, on the caller's thread; one still running is not
  // replaced (the command never starts a second upload while the first runs).
  if (current_ && current_->running()) return false;
  current_.reset();
  auto upgrade = std::make_shared<CTcpUpgrade>();
  CTcpUpgrade* worker = upgrade.get();

  // Both sinks run on the worker's thread, which the CTcpUpgrade outlives.
  auto onProgress = [share, worker](const TcpUpgradeProgress& p) {
    if (std::optional<UpgradePhase> phase = upgradePhaseOf(p.phase)) share->progress.store(p.progress, *phase);
    // The panel clears the run flag when it goes away: the upload stops sending.
    if (share->runFlag.load() == 0) worker->requestStop();
  };
  auto onFinished = [done = std::move(done)](const TcpUpgradeCompletion& c) {
    if (done) done(c.result);
  };
  std::shared_ptr<IEchoProbe> echo = echo_ ? echo_() : nullptr;
  if (!upgrade->start(std::move(request), std::move(onProgress), std::move(onFinished), timings_, std::move(echo)))
    return false;
  current_ = std::move(upgrade);
  return true;
}

void CTcpUpgradeWorkers::stop(std::chrono::milliseconds limit) {
  if (!current_) return;
  current_->requestStop();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (current_->running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kStopPoll);
  if (!current_->running()) {
    current_.reset();
    return;
  }
  // A worker that did not stop in time finishes on its own: a thread of its own waits for it, so
  // the caller is not held any longer.
  std::thread([late = std::move(current_)]() mutable { late.reset(); }).detach();
}

}  // namespace telvane
