/*
 * Holds the pure rules behind the Modify IP checks. A lenient decimal parser serves every numeric
 * text. Address parsing and segment tests work on 32-bit values with the first octet highest. A
 * contiguous-mask test and the port rules return the message to show on failure.
 */
#include "telvane/netconfig/modify_rules.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "platform/text_codec.h"
#include "telvane/netconfig/modify_messages.h"

namespace telvane {

// Skips leading whitespace, takes an optional sign, and reads digits up to the first non-digit, so
// "12ab" gives 12 and empty text gives 0. The magnitude is clamped at 2^31: "99999999999" gives
// INT32_MAX and "-99999999999" gives INT32_MIN.
int32_t decimalValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

bool addressOctetPasses(uint32_t address) {
  // Only the last octet is tested, so x.x.x.0 and x.x.x.255 fail.
  uint32_t last = address & 0xFF;
  return last != 0 && last != 255;
}

uint32_t scannedAddressValue(std::string_view text) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::string z(text);
  (void)std::sscanf(z.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return ((a * 256u + b) * 256u + c) * 256u + d;
}

bool maskPasses(std::string_view maskText) {
  uint32_t m = scannedAddressValue(maskText);
  uint32_t n = 0u - m;
  return (n & (n - 1u)) == 0;
}

bool sameMaskedSegment(std::string_view addressText, std::string_view maskText, std::string_view gatewayText) {
  uint32_t address = scannedAddressValue(addressText);
  uint32_t mask = scannedAddressValue(maskText);
  uint32_t gateway = scannedAddressValue(gatewayText);
  return ((gateway ^ address) & mask) == 0;
}

bool sameShortSegment(uint32_t a, uint32_t b) { return (a >> 8) == (b >> 8); }

std::optional<std::string> checkPorts(std::string_view httpPortText, std::string_view rtspPortText,
                                      std::string_view channelText, std::string_view modelText,
                                      std::string_view typeText) {
  const int32_t h = decimalValue(httpPortText);
  const int32_t r = decimalValue(rtspPortText);
  const int32_t m = decimalValue(channelText);
  const int32_t type = decimalValue(typeText);
  auto taken = [&](int32_t port) { return h == port || m == port || r == port; };
  const bool dvr = platform::utf8ToAnsi(modelText).find("DVR") != std::string::npos;
  if (dvr) {
    // DVR models of type 800 and up skip every port check, the HTTP range included.
    if (type >= 800) return std::nullopt;
    // For other DVRs the RTSP and channel ports are not compared with each other.
    if (h == r || m == h || taken(4000) || taken(8999)) return std::string(modify_message::kPortRepeated);
  } else if (type < 500) {
    if (r == h || m == h || m == r || taken(4000) || taken(8999)) return std::string(modify_message::kPortRepeated);
    if (r != 554 && (r < 1025 || r > 65534)) return std::string(modify_message::kRtspPortRange);
  }
  // For example, 8080 passes, while 1024 and 65535 fail.
  if (h != 80 && (h < 1025 || h > 65534)) return std::string(modify_message::kHttpPortRange);
  return std::nullopt;
}

}  // namespace telvane
