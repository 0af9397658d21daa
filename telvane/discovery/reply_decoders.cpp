// Turning queued replies and ONVIF records into device rows.
#include <algorithm>
#include <cctype>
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

// The conversion writes at most bufferUnits - 1 units including the terminator; a text that does
// not fit is not shown at all.
std::string ifItFits(std::string text, size_t bufferUnits) {
  if (platform::utf16Length(text) + 1 > bufferUnits - 1) return {};
  return text;
}

std::string limitedText(std::span<const uint8_t> reply, size_t offset, size_t bufferUnits) {
  return ifItFits(ansiText(reply, offset), bufferUnits);
}

std::string decimal(long long v) { return std::to_string(v); }

std::string macFromBytes(std::span<const uint8_t> reply, size_t offset) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", reply[offset], reply[offset + 1], reply[offset + 2],
                reply[offset + 3], reply[offset + 4], reply[offset + 5]);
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

std::string withCase(std::string text, int (*convert)(int)) {
  for (char& c : text) c = static_cast<char>(convert(static_cast<unsigned char>(c)));
  return text;
}

bool namesNoMac(const std::string& mac) {
  return std::all_of(mac.begin(), mac.end(), [](char c) { return c == '0' || c == ':' || c == '-'; });
}

// The probe reply's MAC is upper case and a parameter reply's may be lower case: either finds the
// other's row. Mixed-case texts are compared as sent.
bool isDuplicateByMac(const IDeviceList& list, const std::string& mac, const std::string& ip) {
  if (namesNoMac(mac)) return list.containsText(new_column::Ip, ip);
  return list.containsText(new_column::Mac, mac) || list.containsText(new_column::Mac, withCase(mac, ::toupper)) ||
         list.containsText(new_column::Mac, withCase(mac, ::tolower));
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

namespace {

// Where a New-layout reply keeps its fields. The probe and parameter replies differ only in these
// offsets and in how they send the MAC, so one routine builds the row for both.
struct NewLayoutFields {
  wire::Field kind, name, firmware, ip, mask, gateway, dns;
  size_t httpPort, rtspPort, channels, dhcp, type;
};

constexpr NewLayoutFields kProbeReplyFields = {
    wire::probe_reply::kKind,     wire::probe_reply::kName,     wire::probe_reply::kFirmware,
    wire::probe_reply::kIp,       wire::probe_reply::kMask,     wire::probe_reply::kGateway,
    wire::probe_reply::kDns,      wire::probe_reply::kHttpPort, wire::probe_reply::kRtspPort,
    wire::probe_reply::kChannels, wire::probe_reply::kDhcp,     wire::probe_reply::kType};

constexpr NewLayoutFields kParamReplyFields = {
    wire::param_reply::kKind,     wire::param_reply::kName,     wire::param_reply::kFirmware,
    wire::param_reply::kIp,       wire::param_reply::kMask,     wire::param_reply::kGateway,
    wire::param_reply::kDns,      wire::param_reply::kHttpPort, wire::param_reply::kRtspPort,
    wire::param_reply::kChannels, wire::param_reply::kDhcp,     wire::param_reply::kType};

// `reply` already has its taken-as-zero bytes cleared; `mac` is the reply's MAC text.
void decodeNewLayoutReply(std::span<const uint8_t> reply, const NewLayoutFields& f, std::string mac, IDeviceList& list,
                          SharedAddressRows rule) {
  const int n = list.rowCount();
  std::string ip = ansiText(reply, f.ip.offset);
  if (rule == SharedAddressRows::ApartByMac ? isDuplicateByMac(list, mac, ip) : isDuplicateByMacOrIp(list, mac, ip))
    return;
  std::string_view kind = wire::readText(reply, f.kind.offset);
  if (!isAcceptedKind(kind)) return;
  DeviceRecord row(new_column::Count);
  row[new_column::Index] = decimal(n + 1);
  row[new_column::Model] = platform::ansiToUtf8(kind);
  row[new_column::DeviceName] = limitedText(reply, f.name.offset, kLongTextBufferUnits);
  row[new_column::Firmware] = limitedText(reply, f.firmware.offset, kLongTextBufferUnits);
  row[new_column::Ip] = ip;
  row[new_column::Mask] = ansiText(reply, f.mask.offset);
  row[new_column::Gateway] = ansiText(reply, f.gateway.offset);
  row[new_column::Dns] = ansiText(reply, f.dns.offset);
  row[new_column::Mac] = std::move(mac);
  row[new_column::HttpPort] = portText(reply, f.httpPort);
  row[new_column::RtspPort] = portText(reply, f.rtspPort);
  row[new_column::Channels] = decimal(reply[f.channels]);
  row[new_column::Dhcp] = dhcpText(reply[f.dhcp]);
  row[new_column::Type] = decimal(wire::readI32LittleEndian(reply, f.type));
  appendRow(list, std::move(row));
}

}  // namespace

void decodeProbeReplyBuffer(uint8_t* data, IDeviceList& list, SharedAddressRows rule) {
  std::span<uint8_t> reply(data, wire::probe_reply::kSize);
  zeroBytes(reply, wire::probe_reply::kZeroed);
  decodeNewLayoutReply(reply, kProbeReplyFields, macFromBytes(reply, wire::probe_reply::kMac.offset), list, rule);
}

void decodeParamReplyBuffer(uint8_t* data, IDeviceList& list, SharedAddressRows rule) {
  std::span<uint8_t> reply(data, wire::param_reply::kSize);
  zeroBytes(reply, wire::param_reply::kZeroed);
  decodeNewLayoutReply(reply, kParamReplyFields, ansiText(reply, wire::param_reply::kMac.offset), list, rule);
}

namespace {

// A text field of the ONVIF record: up to its first zero, never past its own field.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
  return platform::ansiToUtf8(platform::zeroTerminated(std::string_view(field, N)));
}

}  // namespace

void decodeOnvifResult(const OnvifResult& record, IDeviceList& list) {
  const int n = list.rowCount();
  std::string ip = fieldText(record.addressBlock);
  if (list.containsText(new_column::Ip, ip)) return;
  const std::string port = decimal(record.httpPort);
  DeviceRecord row(new_column::Count);
  row[new_column::Index] = decimal(n + 1);
  row[new_column::DeviceName] = fieldText(record.deviceName);
  row[new_column::Ip] = ip;
  row[new_column::Mask] = fieldText(record.netmask);
  row[new_column::Gateway] = fieldText(record.gateway);
  row[new_column::Dns] = fieldText(record.dns);
  row[new_column::Mac] = ifItFits(fieldText(record.mac), kOnvifMacBufferUnits);
  row[new_column::HttpPort] = port;
  row[new_column::RtspPort] = port;
  row[new_column::Channels] = decimal(record.channelCount);
  row[new_column::Dhcp] = dhcpText(record.dhcpEnabled);
  row[new_column::Type] = decimal(record.recordType);
  appendRow(list, std::move(row));
}

}  // namespace telvane
