#pragma once
// A found device as the texts of its list row, and the two column layouts that show it.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telvane {

enum class SearchMode : int32_t { Old = 0, New = 1 };

// Column header texts, exactly as shown.
namespace column_name {
inline constexpr std::string_view kIndex = "Index";
inline constexpr std::string_view kModel = "Model";
inline constexpr std::string_view kDeviceName = "Device Name";
inline constexpr std::string_view kFirmware = "Firmware Version";
inline constexpr std::string_view kIp = "IP address";
inline constexpr std::string_view kMask = "Subnet Mask";
inline constexpr std::string_view kGateway = "GateWay";
inline constexpr std::string_view kDns = "DNS";
inline constexpr std::string_view kMac = "MAC";
inline constexpr std::string_view kHttpPort = "HTTP Port";
inline constexpr std::string_view kRtspPort = "RTSP Port";
inline constexpr std::string_view kChannels = "Channels";
inline constexpr std::string_view kDhcp = "DHCP Enable";
inline constexpr std::string_view kType = "Type";
}  // namespace column_name

// Column positions per layout.
namespace old_column {
enum : int { Index = 0, Model, DeviceName, Ip, Mask, Mac, HttpPort, RtspPort, Channels, Count };
}
namespace new_column {
enum : int {
  Index = 0,
  Model,
  DeviceName,
  Firmware,
  Ip,
  Mask,
  Gateway,
  Dns,
  Mac,
  HttpPort,
  RtspPort,
  Channels,
  Dhcp,
  Type,
  Count
};
}

struct ColumnSpec {
  std::string_view name;
  int width;  // pixels
};

// The columns of a layout, in position order.
std::span<const ColumnSpec> columnLayout(SearchMode mode);
int columnCount(SearchMode mode);
int ipColumn(SearchMode mode);  // 3 in Old, 4 in New

// One row: one text (UTF-8) per column in layout order.
using DeviceRecord = std::vector<std::string>;

inline constexpr std::array<std::string_view, 4> kAcceptedKinds = {"DVR", "IPCAMERA", "DECODER", "NVR"};
// Case-sensitive substring test of the single-byte kind text.
bool isAcceptedKind(std::string_view kindText);

inline constexpr std::string_view kDhcpOn = "Open";
inline constexpr std::string_view kDhcpOff = "Close";

// The main window's working copy of the clicked row and of the edit panel's values.
struct SelectedDevice {
  uint32_t oldIp = 0;
  uint32_t ip = 0;
  uint32_t netmask = 0xFFFFFF00;  // 255.255.255.0
  uint32_t gateway = 0;
  uint32_t dns = 0;
  int32_t dhcpOn = 0;
  std::string httpPortText;
  std::string rtspPortText;
  std::string channelText;
  std::string password;
  std::string userName = "vexar";
  std::string ipText = "192.168.1.168";  // placeholder until a row is chosen
  std::string webPort = "80";
  std::string mac;
  std::string model = "IPCAMERA";
  std::string type = "300";
  std::string firmware;
  int32_t selectedRow = 0;
};

// Fills `device` from a row as a click does (the Old layout leaves the New-only members alone
// and derives the gateway from the IP with last octet 1).
void fillSelectedDevice(SelectedDevice& device, SearchMode mode, std::span<const std::string> row, int rowIndex);

}  // namespace telvane
