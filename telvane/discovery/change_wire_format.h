#pragma once
// The change commands of the discovery protocol (port 6789): OldModify, Modify and ParamModify,
// and the answer a device gives to ParamModify. Offsets and widths live here, once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telvane/discovery/wire_format.h"

namespace telvane::wire {

inline constexpr uint8_t kTypeModify = 3;        // OldModify and Modify
inline constexpr uint8_t kTypeParamModify = 12;  // ParamModify

// OldModify (Old mode): names the device by its current address only.
namespace old_modify {
inline constexpr size_t kSize = 263;
inline constexpr Field kCurrentAddress{13, 48};
inline constexpr Field kNewAddress{61, 48};
inline constexpr Field kMask{109, 48};
inline constexpr Field kGateway{157, 48};
inline constexpr size_t kDhcp = 253;  // u8
}  // namespace old_modify

// Modify (New mode, devices below type 500).
namespace modify {
inline constexpr size_t kSize = 180;
inline constexpr Field kCurrentAddress{13, 16};
inline constexpr Field kNewAddress{29, 16};
inline constexpr Field kMask{45, 16};
inline constexpr Field kGateway{61, 16};
inline constexpr Field kDns{77, 16};
inline constexpr Field kMac{93, 6};       // six raw bytes
inline constexpr size_t kHttpPort = 100;  // i32 little-endian
inline constexpr size_t kRtspPort = 104;  // i32 little-endian
inline constexpr size_t kChannel = 108;   // i32 little-endian
inline constexpr size_t kDhcp = 112;      // u8
}  // namespace modify

// ParamModify (New mode, types 500 to 899): the password travels DES-enciphered.
namespace param_modify {
inline constexpr size_t kSize = 424;
inline constexpr Field kTargetIp{16, 16};   // the ParamQuery wildcard "Fuck_Ip"
inline constexpr Field kTargetMac{32, 18};  // the ParamQuery wildcard "Fuck_Mac"
inline constexpr Field kCurrentAddress{50, 16};
inline constexpr Field kMac{66, 18};
inline constexpr size_t kMarker = 84;  // i32 little-endian
inline constexpr int32_t kMarkerValue = 62;
inline constexpr size_t kDhcp = 88;  // u8
inline constexpr Field kNewAddress{92, 16};
inline constexpr Field kMask{108, 16};
inline constexpr Field kGateway{124, 16};
inline constexpr Field kDns{140, 16};
inline constexpr Field kMacCopy{172, 18};
inline constexpr size_t kVersion = 208;  // i32 little-endian
inline constexpr int32_t kVersionValue = 768;
inline constexpr size_t kHttpPort = 308;  // i32 little-endian
inline constexpr size_t kRtspPort = 312;  // i32 little-endian
inline constexpr size_t kChannel = 324;   // i32 little-endian
inline constexpr Field kUserName{360, 32};
inline constexpr Field kPassword{392, 32};  // DES-enciphered 32-byte field
}  // namespace param_modify

// The device's answer to ParamModify: only the result byte is read.
namespace param_modify_answer {
inline constexpr size_t kResult = 13;
inline constexpr size_t kMinimumSize = kResult + 1;
inline constexpr uint8_t kAccepted = 0;
inline constexpr uint8_t kWrongPassword = 16;
}  // namespace param_modify_answer

// What a change command carries. Texts are already in the device code page.
struct ChangeCommandValues {
  std::string currentAddressText;    // names the device
  bool addressFieldsEnabled = true;  // false while DHCP is ticked: address fields stay zero
  uint32_t newAddress = 0;
  uint32_t mask = 0;
  uint32_t gateway = 0;
  uint32_t dns = 0;
  uint8_t dhcp = 0;
  int32_t httpPort = 0;
  int32_t rtspPort = 0;
  int32_t channel = 0;
  std::string macText;   // as listed: six hexadecimal groups separated by ':'
  std::string userName;  // ParamModify only
  std::string password;  // ParamModify only, plain; enciphered by the builder
};

std::vector<uint8_t> buildOldModify(const ChangeCommandValues& v);
std::vector<uint8_t> buildModify(const ChangeCommandValues& v);
std::vector<uint8_t> buildParamModify(const ChangeCommandValues& v);

// The six bytes of a MAC text read group by group as "%2x:%2x:%2x:%2x:%2x:%2x"; groups that do
// not parse (and all after them) stay zero.
std::array<uint8_t, 6> macBytesFromText(std::string_view text);

// The 32-byte password field of ParamModify: the text, a zero, zero fill, then DesEncrypt.
std::array<uint8_t, 32> encipherPasswordField(std::string_view password);

// The result byte of an answer, or nothing for an answer too short to carry one.
std::optional<uint8_t> paramModifyResult(std::span<const uint8_t> answer);

}  // namespace telvane::wire
