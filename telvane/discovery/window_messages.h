#pragma once
// Messages that workers and library callbacks post to the main window. The numbers are the
// window-message numbers the desktop front end uses as event types.
#include <cstdint>

namespace telvane {

inline constexpr uint32_t WM_APP_REPLY = 1025;
inline constexpr uint32_t WM_APP_PARAM_REPLY = 1027;
inline constexpr uint32_t WM_APP_ONVIF_DEVICE = 1028;
inline constexpr uint32_t WM_APP_EXTERNAL_CLOSE = 6024;
inline constexpr uint32_t WM_APP_LOGIN_OK = 16024;
inline constexpr uint32_t WM_APP_LOGIN_FAILED = 16025;
inline constexpr uint32_t WM_APP_UPGRADE_STATE0 = 16026;
inline constexpr uint32_t WM_APP_UPGRADE_STATE1 = 16027;
inline constexpr uint32_t WM_APP_UPGRADE_STATE2 = 16028;
inline constexpr uint32_t WM_APP_DISCONNECTED = 16029;

// Where workers post. post() may be called from any thread and never blocks on the UI; it
// returns false when the message could not be queued.
class IMessageTarget {
 public:
  virtual ~IMessageTarget() = default;
  virtual bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

}  // namespace telvane
