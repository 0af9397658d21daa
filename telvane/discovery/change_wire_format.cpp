/*
 * Lays out the three change commands in zero-filled buffers at the header's offsets, and reads the
 * result byte of a ParamModify answer. Each builder writes the header first, then the fields. Text
 * fields leave their last byte as a terminator, addresses travel as dotted text, and integers
 * travel little-endian. When addressFieldsEnabled is false the address fields are skipped and stay
 * zero. ParamModify also carries the MAC text twice, a user name, and a DES-enciphered password
 * field.
 */
#include "telvane/discovery/change_wire_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ipv4.h"
#include "telvane/webaccess/des.h"

namespace telvane::wire {

namespace {

// Texts longer than their field lose their tail, never their terminating zero, so a device
// never reads one field running into the next.
void writeFieldText(std::span<uint8_t> b, Field field, std::string_view text) {
  // Passing one byte less leaves the field's last byte untouched. Every buffer here starts all
  // zero, so that byte remains the terminator.
  writeText(b, Field{field.offset, field.width - 1}, text);
}

void writeAddress(std::span<uint8_t> b, Field field, uint32_t address) {
  // Addresses are sent as their dotted text, not as four raw bytes.
  writeFieldText(b, field, platform::formatIpv4(address));
}

}  // namespace

std::array<uint8_t, 6> macBytesFromText(std::string_view text) {
  // Zero-initialised so that groups sscanf does not reach keep the value zero.
  unsigned v[6] = {0, 0, 0, 0, 0, 0};
  // sscanf needs a zero-terminated string, which a string_view does not guarantee.
  std::string z(text);
  // sscanf stops at the first group that does not parse; the rest keep their zero.
  (void)std::sscanf(z.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  std::array<uint8_t, 6> mac{};
  // %2x reads at most two hex digits, so each value is at most 0xFF and the cast loses nothing.
  for (size_t i = 0; i < mac.size(); ++i) mac[i] = static_cast<uint8_t>(v[i]);
  return mac;
}

std::array<uint8_t, 32> encipherPasswordField(std::string_view password) {
  std::array<uint8_t, kDesFieldSize> plain{};
  // At most 31 bytes of text so that its terminating zero stays inside the field.
  std::memcpy(plain.data(), password.data(), std::min(password.size(), plain.size() - 1));
  std::array<uint8_t, kDesFieldSize> enciphered{};
  DesEncrypt(plain.data(), enciphered.data());
  return enciphered;
}

std::vector<uint8_t> buildOldModify(const ChangeCommandValues& v) {
  namespace f = old_modify;
  std::vector<uint8_t> b(f::kSize, 0);
  writeHeader(b, kOldHeader, kTypeModify);
  writeFieldText(b, f::kCurrentAddress, v.currentAddressText);
  // Zero address fields are what the device gets while DHCP is ticked.
  if (v.addressFieldsEnabled) {
    writeAddress(b, f::kNewAddress, v.newAddress);
    writeAddress(b, f::kMask, v.mask);
    writeAddress(b, f::kGateway, v.gateway);
  }
  // The DHCP byte is written whether or not the address fields are.
  b[f::kDhcp] = v.dhcp;
  return b;
}

std::vector<uint8_t> buildModify(const ChangeCommandValues& v) {
  namespace f = modify;
  std::vector<uint8_t> b(f::kSize, 0);
  writeHeader(b, kNewHeader, kTypeModify);
  writeFieldText(b, f::kCurrentAddress, v.currentAddressText);
  if (v.addressFieldsEnabled) {
    writeAddress(b, f::kNewAddress, v.newAddress);
    writeAddress(b, f::kMask, v.mask);
    writeAddress(b, f::kGateway, v.gateway);
    writeAddress(b, f::kDns, v.dns);
  }
  // Modify carries the MAC as six raw bytes, while ParamModify carries it as text.
  std::array<uint8_t, 6> mac = macBytesFromText(v.macText);
  std::memcpy(b.data() + f::kMac.offset, mac.data(), f::kMac.width);
  writeI32LittleEndian(b, f::kHttpPort, v.httpPort);
  writeI32LittleEndian(b, f::kRtspPort, v.rtspPort);
  writeI32LittleEndian(b, f::kChannel, v.channel);
  b[f::kDhcp] = v.dhcp;
  return b;
}

std::vector<uint8_t> buildParamModify(const ChangeCommandValues& v) {
  namespace f = param_modify;
  std::vector<uint8_t> b(f::kSize, 0);
  writeHeader(b, kNewHeader, kTypeParamModify);
  // The target fields always hold the ParamQuery wildcard texts. The device itself is named by the
  // current address and MAC fields.
  writeFieldText(b, f::kTargetIp, param_query::kIpText);
  writeFieldText(b, f::kTargetMac, param_query::kMacText);
  writeFieldText(b, f::kCurrentAddress, v.currentAddressText);
  writeFieldText(b, f::kMac, v.macText);
  writeI32LittleEndian(b, f::kMarker, f::kMarkerValue);
  b[f::kDhcp] = v.dhcp;
  if (v.addressFieldsEnabled) {
    writeAddress(b, f::kNewAddress, v.newAddress);
    writeAddress(b, f::kMask, v.mask);
    writeAddress(b, f::kGateway, v.gateway);
    writeAddress(b, f::kDns, v.dns);
  }
  writeFieldText(b, f::kMacCopy, v.macText);
  // The marker and version are fixed values from the header, whatever the command carries.
  writeI32LittleEndian(b, f::kVersion, f::kVersionValue);
  writeI32LittleEndian(b, f::kHttpPort, v.httpPort);
  writeI32LittleEndian(b, f::kRtspPort, v.rtspPort);
  writeI32LittleEndian(b, f::kChannel, v.channel);
  writeFieldText(b, f::kUserName, v.userName);
  std::array<uint8_t, 32> password = encipherPasswordField(v.password);
  std::memcpy(b.data() + f::kPassword.offset, password.data(), f::kPassword.width);
  return b;
}

std::optional<uint8_t> paramModifyResult(std::span<const uint8_t> answer) {
  // An answer of 13 bytes or fewer has no byte at index 13, so it yields nothing rather than a
  // result.
  if (answer.size() < param_modify_answer::kMinimumSize) return std::nullopt;
  return answer[param_modify_answer::kResult];
}

}  // namespace telvane::wire
