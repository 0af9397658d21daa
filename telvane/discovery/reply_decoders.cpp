// Turning queued replies and ONVIF records into device rows.
#include <cstdio>
#include <span>
#include <string>

#include "platform/text_codec.h"
#include "telvane/discovery/discovery_service.h"

namespace telvane {

namespace {

// Device name and firmware are shown only when they fit a 128-unit buffer with its terminator.
constexpr size_t kLongTextBufferUnits = 128;
// The ONVIF MAC text goes into a 16-unit buffer.
constexpr size_t kOnvifMacBufferUnits = 16;

std::string ansiText(std::span<const uint8_t> reply, size_t offset) {
  return platform::ansiToUtf8(wire::readText(reply, offset));
}

std::string limitedText(std::span<const uint8_t> reply, size_t offset, size_t bufferUnits) {
  // The conversion writes at most bufferUnits - 1 units including the terminator; a text that
  // does not fit is not shown at all.
  std::string text = ansiText(reply, offset);
  if (platform::utf16Length(text) + 1 > bufferUnits - 1) return {};
  return text;
}

std::string decimal(long long v) { return std::to_string(v); }

std::string macFromBytes(std::span<const uint8_t> reply, size_t offset) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", reply[offset], reply[offset + 1],
                reply[offset + 2], reply[offset + 3], reply[offset + 4], reply[offset + 5]);
  return text;
}

std::string portText(std::span<const uint8_t> reply, size_t offset) {
  // "%ld" of a 32-bit long: the value after conversion from network order, read as signed.
  return decimal(static_cast<int32_t>(wire::readU32BigEndian(reply, offset)));
}

std::string dhcpText(uint8_t flag) { return std::string(flag == 1 ? kDhcpOn : kDhcpOff); }

void zeroBytes(std::span<uint8_t> reply, std::span<const size_t> offsets) {
  for (size_t o : offsets) reply[o] = 0;
}

void appendRow(IDeviceList& list, DeviceRecord row) {
  list.setRedraw(false);
  list.appendRow(std::move(row));
  list.setRedraw(true);
}

bool isDuplicateByMacOrIp(const IDeviceList& list, const std::string& mac, const std::string& ip) {
  return list.containsText(new_column::Mac, mac) || list.containsText(new_column::Ip, ip);
}

}  // namespace

void decodeOldReplyBuffer(uint8_t* data, IDeviceList& list) {
  namespace r = wire::old_reply;
  std::span<uint8_t> reply(data, r::kSize);
  const int n = list.rowCount();
  zeroBytes(reply, r::kZeroed);
  std::string ip = ansiText(reply, r::kIp.offset);
  if (list.containsText(old_column::Ip, ip)) return;
  std::string_view kind = wire::readText(reply, r::kKind.offset);
  if (!isAcceptedKind(kind)) return;
  DeviceRecord row(old_column::Count);
  row[old_column::Index] = decimal(n + 1);
  row[old_column::Model] = platform::ansiToUtf8(kind);
  row[old_column::DeviceName] = limitedText(reply, r::kName.offset, kLongTextBufferUnits);
  row[old_column::Ip] = ip;
  row[old_column::Mask] = ansiText(reply, r::kMask.offset);
  row[old_column::Mac] = macFromBytes(reply, r::kMac.offset);
  row[old_column::HttpPort] = portText(reply, r::kHttpPort);
  row[old_column::RtspPort] = portText(reply, r::kRtspPort);
  row[old_column::Channels] = decimal(reply[r::kChannels]);
  appendRow(list, std::move(row));
}

void decodeProbeReplyBuffer(uint8_t* data, IDeviceList& list) {
  namespace r = wire::probe_reply;
  std::span<uint8_t> reply(data, r::kSize);
  const int n = list.rowCount();
  zeroBytes(reply, r::kZeroed);
  std::string mac = macFromBytes(reply, r::kMac.offset);
  std::string ip = ansiText(reply, r::kIp.offset);
  if (isDuplicateByMacOrIp(list, mac, ip)) return;
  std::string_view kind = wire::readText(reply, r::kKind.offset);
  if (!isAcceptedKind(kind)) return;
  DeviceRecord row(new_column::Count);
  row[new_column::Index] = decimal(n + 1);
  row[new_column::Model] = platform::ansiToUtf8(kind);
  row[new_column::DeviceName] = limitedText(reply, r::kName.offset, kLongTextBufferUnits);
  row[new_column::Firmware] = limitedText(reply, r::kFirmware.offset, kLongTextBufferUnits);
  row[new_column::Ip] = ip;
  row[new_column::Mask] = ansiText(reply, r::kMask.offset);
  row[new_column::Gateway] = ansiText(reply, r::kGateway.offset);
  row[new_column::Dns] = ansiText(reply, r::kDns.offset);
  row[new_column::Mac] = mac;
  row[new_column::HttpPort] = portText(reply, r::kHttpPort);
  row[new_column::RtspPort] = portText(reply, r::kRtspPort);
  row[new_column::Channels] = decimal(reply[r::kChannels]);
  row[new_column::Dhcp] = dhcpText(reply[r::kDhcp]);
  row[new_column::Type] = decimal(wire::readI32LittleEndian(reply, r::kType));
  appendRow(list, std::move(row));
}

void decodeParamReplyBuffer(uint8_t* data, IDeviceList& list) {
  namespace r = wire::param_reply;
  std::span<uint8_t> reply(data, r::kSize);
  const int n = list.rowCount();
  zeroBytes(reply, r::kZeroed);
  std::string mac = ansiText(reply, r::kMac.offset);
  std::string ip = ansiText(reply, r::kIp.offset);
  if (isDuplicateByMacOrIp(list, mac, ip)) return;
  std::string_view kind = wire::readText(reply, r::kKind.offset);
  if (!isAcceptedKind(kind)) return;
  DeviceRecord row(new_column::Count);
  row[new_column::Index] = decimal(n + 1);
  row[new_column::Model] = platform::ansiToUtf8(kind);
  row[new_column::DeviceName] = limitedText(reply, r::kName.offset, kLongTextBufferUnits);
  row[new_column::Firmware] = limitedText(reply, r::kFirmware.offset, kLongTextBufferUnits);
  row[new_column::Ip] = ip;
  row[new_column::Mask] = ansiText(reply, r::kMask.offset);
  row[new_column::Gateway] = ansiText(reply, r::kGateway.offset);
  row[new_column::Dns] = ansiText(reply, r::kDns.offset);
  row[new_column::Mac] = mac;
  row[new_column::HttpPort] = portText(reply, r::kHttpPort);
  row[new_column::RtspPort] = portText(reply, r::kRtspPort);
  row[new_column::Channels] = decimal(reply[r::kChannels]);
  row[new_column::Dhcp] = dhcpText(reply[r::kDhcp]);
  row[new_column::Type] = decimal(wire::readI32LittleEndian(reply, r::kType));
  appendRow(list, std::move(row));
}

void decodeOnvifResult(const uint8_t* data, IDeviceList& list) {
  namespace o = onvif_result;
  std::span<const uint8_t> record(data, kOnvifResultSize);
  const int n = list.rowCount();
  std::string ip = ansiText(record, o::kIp);
  if (list.containsText(new_column::Ip, ip)) return;
  const std::string port = decimal(wire::readI32LittleEndian(record, o::kPort));
  DeviceRecord row(new_column::Count);
  row[new_column::Index] = decimal(n + 1);
  row[new_column::DeviceName] = ansiText(record, o::kName);
  row[new_column::Ip] = ip;
  row[new_column::Mask] = ansiText(record, o::kMask);
  row[new_column::Gateway] = ansiText(record, o::kGateway);
  row[new_column::Dns] = ansiText(record, o::kDns);
  row[new_column::Mac] = limitedText(record, o::kMac, kOnvifMacBufferUnits);
  row[new_column::HttpPort] = port;
  row[new_column::RtspPort] = port;
  row[new_column::Channels] = decimal(wire::readI32LittleEndian(record, o::kChannels));
  row[new_column::Dhcp] = dhcpText(record[o::kDhcp]);
  row[new_column::Type] = decimal(wire::readI32LittleEndian(record, o::kType));
  appendRow(list, std::move(row));
}

}  // namespace telvane
