#pragma once
// Byte layout of the ICMP echo messages; for the echo sources of this folder only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::detail {

inline constexpr size_t kIcmpHeaderSize = 8;
inline constexpr size_t kTypeOffset = 0;
inline constexpr size_t kChecksumOffset = 2;
inline constexpr size_t kIdentifierOffset = 4;
inline constexpr size_t kSequenceOffset = 6;
inline constexpr size_t kTimestampOffset = 8;
inline constexpr size_t kDataOffset = 12;

// The probe's echo request: header with `identifier`, then "Data Buffer" and its zero.
std::vector<uint8_t> probeMessage(uint16_t identifier);

// Whether an ICMP message without IP header (as a datagram socket hands it over, already matched
// to the socket's identifier) is an echo reply.
bool isDatagramEchoReply(std::span<const uint8_t> message);

}  // namespace platform::detail
