#pragma once
// What the upgrade command talks to: its front end (the panel, or a terminal), the window that
// owns the shared upgrade state, and the methods it drives. Each is a small interface so that the
// desktop window, the command line and tests can stand behind it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "telvane/upgrade/upgrade_method.h"
#include "telvane/upgrade/upgrade_owner.h"
#include "telvane/upgrade/upgrade_progress.h"

namespace telvane {

// The panel's three edits: package path (1028), user name (1030), password (1031). UTF-8.
struct UpgradePanelValues {
  std::string filePath;
  std::string userName{"vexar"};
  std::string password;
  bool operator==(const UpgradePanelValues&) const = default;
};

// The front end. Every call except postToUiThread comes from the user-interface thread.
class IUpgradeFrontEnd {
 public:
  virtual ~IUpgradeFrontEnd() = default;
  // A modal message box with a single OK button; returns once the user has closed it.
  virtual void showMessage(std::string_view text) = 0;
  // The texts now in the edits.
  virtual UpgradePanelValues readControls() = 0;
  // Loads the edits from the given values (the panel's refresh).
  virtual void writeControls(const UpgradePanelValues& values) = 0;
  virtual void focusUserName() = 0;
  virtual void showProgress(const ProgressView& view) = 0;
  // While on, the front end calls CUpgradeCommand::onTick() about every kUpgradeTickMs on the
  // user-interface thread. Turned on while a method runs whose progress comes from another thread
  // or that waits with a time limit.
  virtual void setTicking(bool on) = 0;
  // Any thread: runs `task` later on the user-interface thread, tasks in the order posted; never
  // inline. Must not block on the user-interface thread.
  virtual void postToUiThread(std::function<void()> task) = 0;
  // A method has started (true) or ended (false). The Upgrade button stays usable meanwhile: a
  // second click is answered with "the device is upgrading!!".
  virtual void busyChanged(bool /*busy*/) {}
};

inline constexpr int kUpgradeTickMs = 50;

// The main window's side: the selected device, the two busy flags, the library login state and
// the web-interface password check. User-interface thread only.
class IUpgradeHost : public IUpgradeOwner {
 public:
  // Which operation the pending library login serves; 2 is the upgrade.
  virtual int& pendingLoginAction() = 0;
  // 0 or 1, copied into the Quillet login record.
  virtual int& loginFlag() = 0;
  // 0, 1 or 2 after messages 16026-16028; -1 once a progress or failure notice was handled.
  virtual int& upgradeState() = 0;
  // Quillet session of the upgrade, 0 when none.
  virtual int32_t& quilletLogin() = 0;
  // The percentage that the Quillet event callback stored with its last progress event.
  virtual int quilletProgressValue() = 0;
  // VerifyWebLogin with the selected device: 1 when the device accepts the credentials.
  virtual int verifyWebLogin(const std::string& userName, const std::string& password) = 0;
};

inline constexpr int kPendingLoginUpgrade = 2;

// Shared by the panel and its TCP workers for the panel's lifetime (and beyond, when a worker
// outlives it): the progress counter and the run flag that the length-prefixed uploads watch.
struct UpgradeWorkerShare {
  CUpgradeProgress progress;
  std::atomic<int> runFlag{1};
};

struct TcpUpgradeJob {
  TcpVariant variant = TcpVariant::PlainStream;
  RebootFollowUp followUp = RebootFollowUp::None;
  int32_t typeCode = 0;
  std::string deviceAddress;  // the selected device's IP text
  std::string webPort;        // its HTTP port text
  std::string filePath;       // the worker file path
  std::string userName;       // for the HTTP progress poll
  std::string password;
};

// The TCP command upgrade workers.
class ITcpUpgradeWorkers {
 public:
  virtual ~ITcpUpgradeWorkers() = default;
  // Starts a worker thread for the job. It writes its progress into share->progress (upload as
  // UpgradePhase::Upload 0-50, then Flashing or Reboot up to 100), reads share->runFlag, and calls
  // `done` exactly once with its result code, from any thread. Returns false, and never calls
  // `done`, when no thread could be started.
  virtual bool start(const TcpUpgradeJob& job, std::shared_ptr<UpgradeWorkerShare> share,
                     std::function<void(int result)> done) = 0;
  // The panel is going away and has cleared the run flag: waits up to `limit` for the newest
  // worker to end; one that does not is left to finish on its own.
  virtual void stop(std::chrono::milliseconds limit) = 0;
};

struct QuilletLoginRequest {
  std::string password;
  std::string deviceAddress;  // the selected device's IP text
  std::string webPort;
  std::string userName;
  int loginFlag = 0;
  bool operator==(const QuilletLoginRequest&) const = default;
};

// Quillet, as the upgrade uses it. User-interface thread.
class IQuilletUpgrade {
 public:
  virtual ~IQuilletUpgrade() = default;
  // The Quillet login helper: QV_NET_Login with the login record; the session handle, 0 when
  // none. The result arrives later as WM_APP_LOGIN_OK or WM_APP_LOGIN_FAILED.
  virtual int32_t login(const QuilletLoginRequest& request) = 0;
  // QV_NET_Upgrade; non-zero when the library accepted it and will report through its events.
  virtual int32_t upgrade(int32_t session, const std::string& ansiPackagePath) = 0;
  virtual void logout(int32_t session) = 0;
};

using BrennicServer = intptr_t;

// Texts for BRN_OpenServer, in the device code page, each cut to kBrennicTextLimit bytes.
struct BrennicLogin {
  std::string deviceAddress;
  std::string userName;
  std::string password;
  bool operator==(const BrennicLogin&) const = default;
};
inline constexpr size_t kBrennicTextLimit = 39;
inline constexpr size_t kBrennicPathLimit = 267;
inline constexpr int kBrennicPort = 4000;

// Brennic, as the upgrade uses it.
class IBrennicUpgrade {
 public:
  virtual ~IBrennicUpgrade() = default;
  // Login thread: BRN_OpenServer("", address, 4000, user, password, &server, 0, 0); the server
  // handle it stored, 0 when none.
  virtual BrennicServer openServer(const BrennicLogin& login) = 0;
  // Login thread: BRN_RegServerMsgCallback with a message callback that queries the server
  // information; 0 when the connection is usable.
  virtual int registerMessageCallback(BrennicServer server) = 0;
  // User-interface thread: BRN_UpdateServer. `progress(percent, ended)` may be called from any
  // thread until the update has ended; 0 when the update started.
  virtual int updateServer(BrennicServer server, const std::string& ansiPackagePath,
                           std::function<void(int percent, bool ended)> progress) = 0;
  virtual void closeServer(BrennicServer server) = 0;
};

// The methods the command drives.
struct UpgradeMethods {
  std::shared_ptr<ITcpUpgradeWorkers> tcp;
  std::shared_ptr<IQuilletUpgrade> quillet;
  std::shared_ptr<IBrennicUpgrade> brennic;
};

}  // namespace telvane
