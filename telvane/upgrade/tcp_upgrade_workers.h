#pragma once
// The TCP command upgrade as the upgrade command drives it: each job runs on a CTcpUpgrade worker
// of its own, whose progress and phase are written into the panel's shared progress counter and
// whose result is handed back once. The command routes that result to the user-interface thread
// through its mailbox; nothing here touches a front end.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "telvane/upgrade/reboot_wait.h"
#include "telvane/upgrade/tcp_upgrade.h"
#include "telvane/upgrade/upgrade_interfaces.h"

namespace telvane {

class CHttpRequest;

// The worker's variant for the method table's.
TcpUpgradeVariant tcpUpgradeVariantOf(TcpVariant variant);
// The panel's phase for the worker's; nothing for the worker's idle and done, which are not shown.
std::optional<UpgradePhase> upgradePhaseOf(TcpUpgradePhase phase);

class CTcpUpgradeWorkers : public ITcpUpgradeWorkers {
 public:
  // Makes the ping probe of one run; null means ICMP echo through the platform.
  using EchoFactory = std::function<std::shared_ptr<IEchoProbe>()>;

  explicit CTcpUpgradeWorkers(UpgradeTimings timings = {}, EchoFactory echo = {});
  // Stops a worker that still runs and waits for it.
  ~CTcpUpgradeWorkers() override;

  bool start(const TcpUpgradeJob& job, std::shared_ptr<UpgradeWorkerShare> share,
             std::function<void(int result)> done) override;
  void stop(std::chrono::milliseconds limit) override;

 private:
  UpgradeTimings timings_;
  EchoFactory echo_;
  // The newest worker. Only the caller's thread replaces or drops it, never the worker itself,
  // which would have to join its own thread.
  std::shared_ptr<CTcpUpgrade> current_;
};

}  // namespace telvane
