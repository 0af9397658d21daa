#pragma once
// Pellora as the Modify IP command logs in through it: ZT_NET_Login with PelloraLoginCallback,
// which posts the login result to the front end, ZT_NET_SetNetParam and ZT_NET_Logout.
// The front end starts and cleans up the library; this adapter only opens and closes sessions.
#include <cstdint>
#include <mutex>
#include <set>

#include "pellora/pellora.h"
#include "telvane/libraries/callback_slot.h"
#include "telvane/netconfig/device_libraries.h"

namespace telvane {

class CPelloraLibrary : public IPelloraSessions {
 public:
  explicit CPelloraLibrary(IMessageTarget& target);
  // Ends the sessions still open, so that no callback reaches the slot afterwards.
  ~CPelloraLibrary() override;
  CPelloraLibrary(const CPelloraLibrary&) = delete;
  CPelloraLibrary& operator=(const CPelloraLibrary&) = delete;

  int32_t pelloraLogin(const PelloraLoginRequest& request) override;
  int32_t pelloraSetNetParam(int32_t session, const OnvifResult& record) override;
  void pelloraLogout(int32_t session) override;
  // Logs out of every session this adapter opened and has not closed (before ZT_NET_Cleanup).
  void logoutAll();

  // PelloraLoginCallback: 0x600 posts WM_APP_LOGIN_OK, 0x601 WM_APP_LOGIN_FAILED, anything else
  // nothing. `user` is a CallbackSlot.
  static void loginCallback(int32_t handle, int32_t code, intptr_t parameter, void* user);

  // The record ZT_NET_Login is given (texts cut to their fields).
  ZT_NET_CLIENTINFO loginRecord(const PelloraLoginRequest& request);

 private:
  CallbackSlot slot_;
  std::mutex lock_;
  std::set<int32_t> open_;
};

}  // namespace telvane
