/*
 * The message box texts shown by the Modify IP command and by its port and address rules, one
 * constant for each outcome the user can see.
 */
#pragma once
// The message box texts of the Modify IP command, exactly as the user sees them.
namespace telvane::modify_message {

inline constexpr const char* kNotAdministrator = "Please enter the administrator account!";
// The 31 in the text matches kMaxPasswordLength, counted in UTF-16 units.
inline constexpr const char* kPasswordTooLong = "Enter password no more than 31 character!";
inline constexpr const char* kInvalidIp = "Invalid IP address";
inline constexpr const char* kInvalidNetmask = "Invalid Netmask address";
inline constexpr const char* kPasswordError = "Password error!";
inline constexpr const char* kPortRepeated = "The port is repeated!";
// Matches checkPorts: 554, or 1025 to 65534 inclusive.
inline constexpr const char* kRtspPortRange = "the effective value of RTSP port is 554 or from 1025 to 65534";
// The same range for HTTP, with 80 as the single low value.
inline constexpr const char* kHttpPortRange = "The effective value of HTTP port is 80 or from 1025 to 65534";
// Shown by both segment checks, the three-octet comparison and the masked one.
inline constexpr const char* kGatewayConfirmation =
    "IP address and gate way are not in the same network segment! are you sure modify?";
inline constexpr const char* kModifySuccess = "Modify Success";
inline constexpr const char* kModifyFailed = "Modify Failed";
inline constexpr const char* kRecvTimeout = "Recv Timeout!";
inline constexpr const char* kRecvError = "Recv Error!";
// Shown when a library connection drops while the upgrade state is 0.
inline constexpr const char* kConnectFail = "Connect fail!";

}  // namespace telvane::modify_message
