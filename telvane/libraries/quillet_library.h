#pragma once
// Quillet as both commands use it: the login of the Modify IP command's Quillet continuation and
// the login, upgrade and logout of the upgrade. QuilletEventCallback posts every event the front
// end continues on (login result, lost connection, upgrade progress, end and failure), storing the
// progress value before its message. The front end starts and cleans up the library.
#include <cstdint>
#include <mutex>
#include <set>

#include "telvane/command/login_sessions.h"
#include "telvane/libraries/callback_slot.h"
#include "telvane/netconfig/device_libraries.h"
#include "telvane/outside/quillet.h"
#include "telvane/upgrade/upgrade_interfaces.h"

namespace telvane {

class CQuilletLibrary : public IQuilletSessions, public IQuilletUpgrade {
 public:
  // `sessions` is the front end's login state: the stored Quillet session and the progress value.
  CQuilletLibrary(IMessageTarget& target, LoginSessions& sessions);
  // Ends the sessions still open, so that no callback reaches the slot afterwards.
  ~CQuilletLibrary() override;
  CQuilletLibrary(const CQuilletLibrary&) = delete;
  CQuilletLibrary& operator=(const CQuilletLibrary&) = delete;

  // IQuilletSessions (Modify IP)
  int32_t quilletLogin(const QuilletLoginFields& request) override;
  void quilletLogout(int32_t session) override;

  // IQuilletUpgrade: the Quillet login helper (a stored session ends first), QV_NET_Upgrade,
  // QV_NET_Logout.
  int32_t login(const QuilletLoginRequest& request) override;
  int32_t upgrade(int32_t session, const std::string& ansiPackagePath) override;
  void logout(int32_t session) override;

  // Logs out of every session this adapter opened and has not closed (before QV_NET_Cleanup).
  void logoutAll();

  // QuilletEventCallback: 0x600 and 0x601 post WM_APP_LOGIN_OK and WM_APP_LOGIN_FAILED, 2 posts
  // WM_APP_DISCONNECTED, 0x500 stores the percentage `parameter` points to and posts
  // WM_APP_UPGRADE_STATE0 with it, 0x501 and 0x502 post WM_APP_UPGRADE_STATE1 and 2; anything else
  // nothing. `user` is a CallbackSlot.
  static void eventCallback(int32_t session, int32_t code, void* parameter, void* user);

  // The record QV_NET_Login is given: the address and web port the device was found with.
  QuilletLoginInfo loginRecord(const QuilletLoginFields& request);

 private:
  LoginSessions& sessions_;
  CallbackSlot slot_;
  std::mutex lock_;
  std::set<int32_t> open_;
};

}  // namespace telvane
