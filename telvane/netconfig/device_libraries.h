#pragma once
// The device libraries the change paths log in through (Pellora for ONVIF devices, Quillet for
// some devices below type 500) and the translation of their callback events into window
// messages. The login state itself is the front end's LoginSessions (telvane/command).
#include <cstdint>
#include <optional>
#include <string>

#include "pellora/pellora.h"
#include "telvane/command/login_sessions.h"

namespace telvane {

// Texts in the device code page.
struct PelloraLoginRequest {
  std::string address;  // the current address text
  int32_t port = 0;     // the listed HTTP port
  std::string user;
  std::string password;
};

struct QuilletLoginFields {
  std::string address;  // the current address text
  int32_t port = 0;     // the listed HTTP port
  std::string user;
  std::string password;
  int32_t loginFlag = 0;  // 1 only when the main window's login flag is 1
};

// The library calls behind the change paths. An adapter fills the libraries' own records, hands
// them its callbacks, and posts WM_APP_LOGIN_OK / WM_APP_LOGIN_FAILED / WM_APP_DISCONNECTED from
// them (see the event translations below).
class IPelloraSessions {
 public:
  virtual ~IPelloraSessions() = default;
  // ZT_NET_Login: a session handle, 0 when none was made (then no result message follows).
  virtual int32_t pelloraLogin(const PelloraLoginRequest& request) = 0;
  // ZT_NET_SetNetParam: 1 when the device took the change, 0 otherwise.
  virtual int32_t pelloraSetNetParam(int32_t session, const OnvifResult& record) = 0;
  virtual void pelloraLogout(int32_t session) = 0;
};

class IQuilletSessions {
 public:
  virtual ~IQuilletSessions() = default;
  // QV_NET_Login: a session handle, 0 when none was made.
  virtual int32_t quilletLogin(const QuilletLoginFields& request) = 0;
  virtual void quilletLogout(int32_t session) = 0;
};

// Both libraries, as the Modify IP command uses them.
class IDeviceLibraries : public IPelloraSessions, public IQuilletSessions {};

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
int quilletLogin(IQuilletSessions& libraries, LoginSessions& sessions, const std::string& password,
                 const std::string& currentAddressText, const std::string& listedHttpPort, const std::string& user);

}  // namespace telvane
