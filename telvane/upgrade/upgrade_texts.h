#pragma once
// Every text the upgrade shows the user, exactly as shown.
#include <string_view>

namespace telvane::upgrade_text {

inline constexpr std::string_view kChooseDevice = "Please choose the device!";
inline constexpr std::string_view kSelectFile = "Please select file!";
inline constexpr std::string_view kInvalidFile = "Invalid uploading file!";
inline constexpr std::string_view kAdminAccount = "Please enter the administrator account!";
inline constexpr std::string_view kPasswordTooLong = "Enter password no more than 31 character!";
inline constexpr std::string_view kOnvifRefused = "Onvif Device does not support to upgrade!!";
inline constexpr std::string_view kUpgrading = "the device is upgrading!!";
inline constexpr std::string_view kPasswordError = "Password error!";
inline constexpr std::string_view kUploadFailed = "Upload file failed!";
inline constexpr std::string_view kPackageError = "Upgrade package error!";
inline constexpr std::string_view kBrennicLoginFailed = "密码错误";
inline constexpr std::string_view kUpgradeFailed = "Upgrade failed!";
inline constexpr std::string_view kQuilletUpgradeFailed = "Upgrade fail!";
inline constexpr std::string_view kConnectFailed = "Connect fail!";

// The only account the panel accepts (case-sensitive, nothing around it).
inline constexpr std::string_view kAdministrator = "vexar";
// Longest password, in UTF-16 units.
inline constexpr size_t kMaxPasswordLength = 31;

}  // namespace telvane::upgrade_text
