#pragma once
// The UDP discovery protocol on port 6789: requests Telvane sends and replies it accepts.
// Every offset and width lives here, once; builders and parsers use these names only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telvane::wire {

inline constexpr uint16_t kDiscoveryPort = 6789;
inline constexpr uint32_t kBroadcastAddress = 0xFFFFFFFF;

// Header: 12 bytes of text with its terminating zero at offset 11, then the type byte.
inline constexpr std::string_view kOldHeader = "search.....";
inline constexpr std::string_view kNewHeader = "searching..";
inline constexpr size_t kHeaderWidth = 12;
inline constexpr size_t kHeaderZeroOffset = 11;
inline constexpr size_t kTypeOffset = 12;

inline constexpr uint8_t kTypeProbe = 2;
inline constexpr uint8_t kTypeReply = 1;
inline constexpr uint8_t kTypeParamQuery = 10;
inline constexpr uint8_t kTypeParamReply = 11;

struct Field {
  size_t offset;
  size_t width;
};

// OldProbe (Old mode request).
namespace old_probe {
inline constexpr size_t kSize = 263;
inline constexpr Field kAddress{13, 48};
}  // namespace old_probe

// Probe (New mode request).
namespace probe {
inline constexpr size_t kSize = 180;
inline constexpr Field kAddress{13, 16};
}  // namespace probe

// ParamQuery (New mode request).
namespace param_query {
inline constexpr size_t kSize = 114;
inline constexpr Field kIp{16, 16};
inline constexpr Field kMac{32, 82};
inline constexpr std::string_view kIpText = "Fuck_Ip";
inline constexpr std::string_view kMacText = "Fuck_Mac";
}  // namespace param_query

// OldReply.
namespace old_reply {
inline constexpr size_t kSize = 280;
inline constexpr Field kKind{13, 10};
inline constexpr Field kMac{23, 6};
inline constexpr Field kMask{30, 30};
inline constexpr Field kIp{60, 30};
inline constexpr Field kName{90, 64};
inline constexpr size_t kHttpPort = 156;  // u32 big-endian
inline constexpr size_t kRtspPort = 160;  // u32 big-endian
inline constexpr size_t kChannels = 164;  // u8
inline constexpr size_t kZeroed[] = {22, 89, 153};
}  // namespace old_reply

// ProbeReply.
namespace probe_reply {
inline constexpr size_t kSize = 348;
inline constexpr Field kKind{13, 10};
inline constexpr Field kMac{23, 6};
inline constexpr Field kIp{30, 16};
inline constexpr Field kMask{46, 16};
inline constexpr Field kGateway{62, 16};
inline constexpr Field kDns{78, 16};
inline constexpr Field kName{94, 64};
inline constexpr Field kFirmware{158, 66};
inline constexpr size_t kType = 224;      // i32 little-endian
inline constexpr size_t kHttpPort = 228;  // u32 big-endian
inline constexpr size_t kRtspPort = 232;  // u32 big-endian
inline constexpr size_t kDhcp = 248;      // u8, 1 = on
inline constexpr size_t kChannels = 249;  // u8
inline constexpr size_t kZeroed[] = {22, 45, 61, 77, 93, 157, 265, 297};
}  // namespace probe_reply

// ParamReply.
namespace param_reply {
inline constexpr size_t kSize = 544;
inline constexpr size_t kDhcp = 20;  // u8, 1 = on
inline constexpr Field kIp{24, 16};
inline constexpr Field kMask{40, 16};
inline constexpr Field kGateway{56, 16};
inline constexpr Field kDns{72, 16};
inline constexpr Field kMac{104, 40};
inline constexpr Field kName{144, 64};
inline constexpr size_t kHttpPort = 240;  // u32 big-endian
inline constexpr size_t kRtspPort = 244;  // u32 big-endian
inline constexpr size_t kChannels = 296;  // u8
inline constexpr size_t kType = 300;      // i32 little-endian
inline constexpr Field kKind{304, 10};
inline constexpr Field kFirmware{384, 128};
inline constexpr size_t kZeroed[] = {39, 55, 71, 87, 207, 313, 511, 543};
}  // namespace param_reply

// Which reply a receiver path expects.
enum class ReplyPath { Old, Probe, Param };

size_t replySize(ReplyPath path);
std::string_view expectedHeader(ReplyPath path);
uint8_t expectedType(ReplyPath path);

// The recognition test: header text up to its first zero equals the expected text, that zero is
// at offset 11, and the type byte matches. `datagram` is the received bytes (any positive length);
// bytes past its end count as zero, as in a zero-filled receive buffer.
bool recognizeReply(ReplyPath path, std::span<const uint8_t> datagram);

// Requests, built in zeroed buffers. The address is written "%d.%d.%d.%d".
std::vector<uint8_t> buildOldProbe();
std::vector<uint8_t> buildProbe();
std::vector<uint8_t> buildParamQuery();
// Clears the sender-address field of an OldProbe or Probe and writes `address` there.
void writeSenderAddress(std::span<uint8_t> request, Field field, uint32_t address);

// Field access shared by builders and decoders.
void writeText(std::span<uint8_t> buffer, Field field, std::string_view text);
void writeHeader(std::span<uint8_t> buffer, std::string_view header, uint8_t type);
uint32_t readU32BigEndian(std::span<const uint8_t> buffer, size_t offset);
int32_t readI32LittleEndian(std::span<const uint8_t> buffer, size_t offset);
void writeU32BigEndian(std::span<uint8_t> buffer, size_t offset, uint32_t value);
void writeI32LittleEndian(std::span<uint8_t> buffer, size_t offset, int32_t value);
// Bytes from `offset` up to the first zero byte (or the end of the buffer).
std::string_view readText(std::span<const uint8_t> buffer, size_t offset);

}  // namespace telvane::wire
