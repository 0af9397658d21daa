// The echo messages themselves, the same on every system.
#include <cstring>

#include "platform/icmp_echo.h"
#include "platform/icmp_layout.h"

namespace platform {

using namespace detail;

namespace {

// Writes the least significant byte first regardless of host order, so the identifier's bytes come
// out the same on every system.
void putLe16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t getLe16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

void putLe32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

}  // namespace

namespace detail {

// Anything shorter than the 8-byte header is rejected before its type is read.
bool isDatagramEchoReply(std::span<const uint8_t> message) {
  return message.size() >= kIcmpHeaderSize && message[kTypeOffset] == kIcmpEchoReply;
}

// The message is 20 bytes: the header with sequence left 0, then the 12 payload bytes. The
// checksum is computed over the zeroed checksum field and stored as computed.
std::vector<uint8_t> probeMessage(uint16_t identifier) {
  std::vector<uint8_t> m(kIcmpHeaderSize + kProbeDataSize, 0);
  m[kTypeOffset] = kIcmpEchoRequest;
  putLe16(&m[kIdentifierOffset], identifier);
  std::memcpy(&m[kIcmpHeaderSize], kProbeData, kProbeDataSize);
  uint16_t sum = internetChecksum(m);
  std::memcpy(&m[kChecksumOffset], &sum, sizeof sum);
  return m;
}

}  // namespace detail

// Words come from memcpy in host order; since the checksum is stored back the same way, no byte
// swapping is needed on either endianness.
uint16_t internetChecksum(std::span<const uint8_t> bytes) {
  // 64 bits hold the sum of any buffer without losing a carry; 32 bits would from 128 KiB on.
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    uint16_t word;
    std::memcpy(&word, &bytes[i], sizeof word);
    sum += word;
  }
  if (i < bytes.size()) {
    uint8_t last[2] = {bytes[i], 0};
    uint16_t word;
    std::memcpy(&word, last, sizeof word);
    sum += word;
  }
  while (sum >> 16) sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

// Layout: header at bytes 0..7, timestamp at 8..11, and 32 bytes of 0x45 at 12..43.
std::array<uint8_t, kEchoRequestSize> buildEchoRequest(uint16_t identifier, uint32_t timestampMs) {
  std::array<uint8_t, kEchoRequestSize> m{};
  m[kTypeOffset] = kIcmpEchoRequest;
  putLe16(&m[kIdentifierOffset], identifier);
  putLe16(&m[kSequenceOffset], 0);
  putLe32(&m[kTimestampOffset], timestampMs);
  std::memset(&m[kDataOffset], kEchoDataByte, kEchoDataSize);
  uint16_t sum = internetChecksum(m);
  std::memcpy(&m[kChecksumOffset], &sum, sizeof sum);
  return m;
}

bool isEchoReplyFor(std::span<const uint8_t> ipDatagram, uint16_t identifier) {
  if (ipDatagram.empty()) return false;
  // A first byte of 0x46 gives 24 bytes (one option word), putting the ICMP type at byte 24.
  size_t headerLength = 4u * (ipDatagram[0] & 0x0F);
  if (ipDatagram.size() < headerLength + kIcmpHeaderSize) return false;
  if (ipDatagram[headerLength + kTypeOffset] != kIcmpEchoReply) return false;
  // The little-endian read matches the way putLe16 wrote the identifier.
  return getLe16(&ipDatagram[headerLength + kIdentifierOffset]) == identifier;
}

}  // namespace platform
