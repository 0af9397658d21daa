#pragma once
// The groups of the main window's controls that are shown, hidden, enabled or styled together.
#include <array>

#include "telvane/app/kestrin_dlg.h"

namespace telvane::control_group {

using Id = CKestrinDlg::ControlId;

// The address fields that DHCP fills in: disabled while the DHCP box is ticked.
inline constexpr std::array<int, 4> kDhcpAddresses = {Id::kIp, Id::kNetmask, Id::kGateway, Id::kDns};

// The edit panel's labels and fields, and the list, in the panel font.
inline constexpr std::array<int, 20> kPanelFont = {
    Id::kIpLabel,       Id::kIp,       Id::kNetmaskLabel,  Id::kNetmask,       Id::kGatewayLabel,
    Id::kGateway,       Id::kDnsLabel, Id::kDns,           Id::kHttpPortLabel, Id::kHttpPort,
    Id::kRtspPortLabel, Id::kRtspPort, Id::kChannelLabel,  Id::kChannel,       Id::kDhcp,
    Id::kUserNameLabel, Id::kUserName, Id::kPasswordLabel, Id::kPassword,      Id::kDeviceList};

// The ONVIF option, shown in New mode only.
inline constexpr std::array<int, 2> kOnvifOption = {Id::kOnvifAllNetmasks, Id::kOnvifAllNetmasksLabel};

// The two panel tabs, hidden in Old mode.
inline constexpr std::array<int, 2> kPanelTabs = {Id::kModifyTab, Id::kUpgradeTab};

// What the Old mode's panel shows: address, mask and gateway.
inline constexpr std::array<int, 6> kOldModePanel = {Id::kIpLabel, Id::kIp,           Id::kNetmaskLabel,
                                                     Id::kNetmask, Id::kGatewayLabel, Id::kGateway};

// The New mode's fields that the Old mode's panel hides.
inline constexpr std::array<int, 14> kNewOnlyPanel = {
    Id::kDnsLabel, Id::kDns,  Id::kHttpPortLabel, Id::kHttpPort, Id::kRtspPortLabel, Id::kRtspPort, Id::kChannelLabel,
    Id::kChannel,  Id::kDhcp, Id::kUserNameLabel, Id::kUserName, Id::kPasswordLabel, Id::kPassword, Id::kDhcpLabel};

// What the Modify tab shows again.
inline constexpr std::array<int, 18> kModifyPanel = {
    Id::kDnsLabel,      Id::kDns,           Id::kIpLabel,       Id::kIp,
    Id::kNetmaskLabel,  Id::kNetmask,       Id::kGatewayLabel,  Id::kGateway,
    Id::kHttpPortLabel, Id::kHttpPort,      Id::kRtspPortLabel, Id::kRtspPort,
    Id::kDhcp,          Id::kPasswordLabel, Id::kPassword,      Id::kUserNameLabel,
    Id::kUserName,      Id::kModifyIp};

// What the Upgrade tab hides (the Modify panel and the hidden fields that share its place).
inline constexpr std::array<int, 22> kHiddenByUpgradeTab = {
    Id::kDnsLabel,      Id::kDns,      Id::kIpLabel,       Id::kIp,      Id::kMacLabel,      Id::kMac,
    Id::kNetmaskLabel,  Id::kNetmask,  Id::kGatewayLabel,  Id::kGateway, Id::kHttpPortLabel, Id::kHttpPort,
    Id::kRtspPortLabel, Id::kRtspPort, Id::kChannelLabel,  Id::kChannel, Id::kDhcp,          Id::kPasswordLabel,
    Id::kPassword,      Id::kUserName, Id::kUserNameLabel, Id::kModifyIp};

}  // namespace telvane::control_group
