/*
 * Holds the two list layouts (header text and pixel width per column) and copies a clicked row's
 * texts into SelectedDevice. Each layout table must list its columns in the same order as the
 * matching old_column or new_column enum. The reason is that fillSelectedDevice indexes rows by
 * those enum positions, and columnCount is the table's size.
 */
#include "telvane/discovery/device_record.h"

#include "platform/ipv4.h"

namespace telvane {

namespace {
namespace cn = column_name;
// Nine entries, matching old_column::Count.
constexpr ColumnSpec kOldLayout[] = {
    {cn::kIndex, 50}, {cn::kModel, 80},    {cn::kDeviceName, 100}, {cn::kIp, 100},      {cn::kMask, 100},
    {cn::kMac, 100},  {cn::kHttpPort, 80}, {cn::kRtspPort, 80},    {cn::kChannels, 80},
};
// Fourteen entries, matching new_column::Count.
constexpr ColumnSpec kNewLayout[] = {
    {cn::kIndex, 50},    {cn::kModel, 80},    {cn::kDeviceName, 100}, {cn::kFirmware, 150}, {cn::kIp, 100},
    {cn::kMask, 100},    {cn::kGateway, 100}, {cn::kDns, 100},        {cn::kMac, 100},      {cn::kHttpPort, 80},
    {cn::kRtspPort, 80}, {cn::kChannels, 80}, {cn::kDhcp, 80},        {cn::kType, 80},
};

// Lenient, like the list's dotted-number sort: missing or unreadable fields count as 0.
uint32_t addressOrZero(const std::string& text) { return platform::dottedValue(text); }
}  // namespace

std::span<const ColumnSpec> columnLayout(SearchMode mode) {
  if (mode == SearchMode::Old) return kOldLayout;
  return kNewLayout;
}

int columnCount(SearchMode mode) { return static_cast<int>(columnLayout(mode).size()); }

int ipColumn(SearchMode mode) { return mode == SearchMode::Old ? int{old_column::Ip} : int{new_column::Ip}; }

// This is a substring test, so "NETDVR" is accepted because it contains "DVR", but lower-case
// "dvr" is not.
bool isAcceptedKind(std::string_view kindText) {
  for (std::string_view k : kAcceptedKinds)
    if (kindText.find(k) != std::string_view::npos) return true;
  return false;
}

void fillSelectedDevice(SelectedDevice& d, SearchMode mode, std::span<const std::string> row, int rowIndex) {
  // The row index is recorded even when the row proves too short below.
  d.selectedRow = rowIndex;
  if (mode == SearchMode::Old) {
    // A short row leaves every member except selectedRow as it was.
    if (row.size() < static_cast<size_t>(old_column::Count)) return;
    d.oldIp = d.ip = addressOrZero(row[old_column::Ip]);
    d.netmask = addressOrZero(row[old_column::Mask]);
    d.gateway = (d.ip & 0xFFFFFF00) | 1;
    return;
  }
  if (row.size() < static_cast<size_t>(new_column::Count)) return;
  d.oldIp = d.ip = addressOrZero(row[new_column::Ip]);
  d.netmask = addressOrZero(row[new_column::Mask]);
  d.gateway = addressOrZero(row[new_column::Gateway]);
  d.dns = addressOrZero(row[new_column::Dns]);
  // Only the exact text "Close" means off; any other text, including an empty one, counts as on.
  d.dhcpOn = row[new_column::Dhcp] == kDhcpOff ? 0 : 1;
  d.httpPortText = row[new_column::HttpPort];
  d.rtspPortText = row[new_column::RtspPort];
  d.channelText = row[new_column::Channels];
  // Each New-layout click clears the password and resets the user name, so values typed for the
  // previous device are not carried over.
  d.password.clear();
  d.userName = "vexar";
  d.ipText = row[new_column::Ip];
  d.webPort = row[new_column::HttpPort];
  d.mac = row[new_column::Mac];
  d.model = row[new_column::Model];
  d.type = row[new_column::Type];
  d.firmware = row[new_column::Firmware];
}

}  // namespace telvane
