#pragma once
// The device libraries the change paths log in through (Pellora for ONVIF devices, Quillet for
// some devices below type 500), the login state the main window keeps for them, and the
// translation of their callback events into window messages.
#include <cstdint>
#include <optional>
#include <string>

#include "pellora/pellora.h"

namespace telvane {

// What a login result message continues (PendingLoginAction).
inline constexpr int32_t kPendingNone = -1;
inline constexpr int32_t kPendingQuilletModify = 1;
inline constexpr int32_t kPendingUpgrade = 2;
inline constexpr int32_t kPendingPelloraModify = 3;

// Main-window members shared by the Modify IP and Upgrade commands.
struct LoginSessions {
  int32_t pendingLoginAction = kPendingNone;
  int32_t pelloraSession = 0;  // 0: none
  int32_t quilletSession = 0;  // 0: none
  int32_t loginFlag = -1;      // set by the upgrade: 0 or 1
};

// Texts in the device code page.
struct PelloraLoginRequest {
  std::string address;  // the current address text
  int32_t port = 0;     // the listed HTTP port
  std::string user;
  std::string password;
};

struct QuilletLoginRequest {
  std::string address;  // the current address text
  int32_t port = 0;     // the listed HTTP port
  std::string user;
  std::string password;
  int32_t loginFlag = 0;  // 1 only when the main window's login flag is 1
};

// The library calls behind the change paths. The adapter fills the libraries' own records, hands
// them its callbacks, and posts WM_APP_LOGIN_OK / WM_APP_LOGIN_FAILED / WM_APP_DISCONNECTED from
// them (see loginEventMessage below).
class IDeviceLibraries {
 public:
  virtual ~IDeviceLibraries() = default;
  // ZT_NET_Login: a session handle, 0 when none was made (then no result message follows).
  virtual int32_t pelloraLogin(const PelloraLoginRequest& request) = 0;
  // ZT_NET_SetNetParam: 1 when the device took the change, 0 otherwise.
  virtual int32_t pelloraSetNetParam(int32_t session, const OnvifResult& record) = 0;
  virtual void pelloraLogout(int32_t session) = 0;
  // QV_NET_Login: a session handle, 0 when none was made.
  virtual int32_t quilletLogin(const QuilletLoginRequest& request) = 0;
  virtual void quilletLogout(int32_t session) = 0;
};

// Library event codes of the login callbacks.
inline constexpr int32_t kEventLoginSucceeded = 0x600;
inline constexpr int32_t kEventLoginFailed = 0x601;
inline constexpr int32_t kEventConnectionLost = 2;
inline constexpr int32_t kEventUpgradeProgress = 0x500;
inline constexpr int32_t kEventUpgradeFinished = 0x501;
inline constexpr int32_t kEventUpgradeFailed = 0x502;

// The message a callback posts for an event, or nothing for events it ignores.
std::optional<uint32_t> pelloraLoginEventMessage(int32_t eventCode);
std::optional<uint32_t> quilletEventMessage(int32_t eventCode);

// The Quillet login helper shared with the upgrade: ends a stored session first, logs in with the
// address and port the device was found with, stores the new handle. Returns 1 when a handle came
// back. The caller sets pendingLoginAction before.
int quilletLogin(IDeviceLibraries& libraries, LoginSessions& sessions, const std::string& password,
                 const std::string& currentAddressText, const std::string& listedHttpPort, const std::string& user);

}  // namespace telvane
