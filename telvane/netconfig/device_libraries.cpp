/*
 * Translates library callback event codes into the application's window messages, and performs the
 * Quillet login shared by the Modify IP command and the upgrade. The Pellora translation covers
 * only the two login results. The Quillet translation also maps a lost connection and three
 * upgrade states. The login helper ends any stored Quillet session, converts the texts to the
 * device code page, and stores whatever handle comes back in LoginSessions.
 */
#include "telvane/netconfig/device_libraries.h"

#include "platform/text_codec.h"
#include "telvane/command/window_messages.h"
#include "telvane/netconfig/modify_rules.h"

namespace telvane {

std::optional<uint32_t> pelloraLoginEventMessage(int32_t eventCode) {
  switch (eventCode) {
    case kEventLoginSucceeded:
      return WM_APP_LOGIN_OK;
    case kEventLoginFailed:
      return WM_APP_LOGIN_FAILED;
    default:
      return std::nullopt;
  }
}

std::optional<uint32_t> quilletEventMessage(int32_t eventCode) {
  switch (eventCode) {
    case kEventLoginSucceeded:
      return WM_APP_LOGIN_OK;
    case kEventLoginFailed:
      return WM_APP_LOGIN_FAILED;
    case kEventConnectionLost:
      return WM_APP_DISCONNECTED;
    case kEventUpgradeProgress:
      return WM_APP_UPGRADE_STATE0;
    case kEventUpgradeFinished:
      return WM_APP_UPGRADE_STATE1;
    case kEventUpgradeFailed:
      return WM_APP_UPGRADE_STATE2;
    default:
      return std::nullopt;
  }
}

int quilletLogin(IQuilletSessions& libraries, LoginSessions& sessions, const std::string& password,
                 const std::string& currentAddressText, const std::string& listedHttpPort, const std::string& user) {
  // The stored session is logged out and zeroed before the new login, so a failed login leaves 0
  // rather than a stale handle.
  if (sessions.quilletSession != 0) {
    libraries.quilletLogout(sessions.quilletSession);
    sessions.quilletSession = 0;
  }
  QuilletLoginFields request;
  request.address = platform::utf8ToAnsi(currentAddressText);
  // An empty or non-numeric port text becomes 0 through decimalValue.
  request.port = decimalValue(listedHttpPort);
  request.user = platform::utf8ToAnsi(user);
  request.password = platform::utf8ToAnsi(password);
  // Any login flag other than 1, such as 0, 2 or -1, is sent as 0.
  request.loginFlag = sessions.loginFlag == 1 ? 1 : 0;
  sessions.quilletSession = libraries.quilletLogin(request);
  // The handle is stored even when it is 0, and the helper returns 1 only for a nonzero handle.
  return sessions.quilletSession != 0 ? 1 : 0;
}

}  // namespace telvane
