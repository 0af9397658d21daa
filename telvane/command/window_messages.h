#pragma once
// The numbers of the messages that workers and library callbacks post to the front end. They are
// the program's vocabulary (the desktop front end's window-message numbers); what travels with
// each is typed in message.h.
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

}  // namespace telvane
