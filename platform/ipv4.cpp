/*
 * Converts IPv4 addresses between 32-bit host-order values and dotted text in three independent
 * ways: formatting, a lenient atoi-style read and a strict parse.
 */
#include "platform/ipv4.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

std::string formatIpv4(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xFF),
                static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                static_cast<int>(address & 0xFF));
  return text;
}

uint32_t dottedValue(std::string_view text) {
  uint32_t value = 0;
  size_t pos = 0;
  for (int field = 0; field < 4; ++field) {
    int n = 0;
    // Once the text is used up, pos is set past its end, so the remaining fields skip this branch
    // and count as 0; "10.1" gives 10, 1, 0, 0, which is 0x0A010000.
    if (pos <= text.size()) {
      size_t end = text.find('.', pos);
      std::string part(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
      n = std::atoi(part.c_str());
      pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    }
    // The & 0xFF keeps each field modulo 256: atoi of "300" gives 300, stored as 44, and -1
    // becomes 255.
    value = (value << 8) | (static_cast<uint32_t>(n) & 0xFF);
  }
  return value;
}

std::optional<uint32_t> parseIpv4(std::string_view text) {
  uint32_t value = 0;
  int octets = 0;
  size_t pos = 0;
  while (octets < 4) {
    if (pos >= text.size()) return std::nullopt;
    uint32_t octet = 0;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      octet = octet * 10 + static_cast<uint32_t>(text[pos] - '0');
      // Four digits or a value above 255 rejects the text, so "0255" and "256" fail while "025"
      // passes as 25.
      if (++digits > 3 || octet > 255) return std::nullopt;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    value = (value << 8) | octet;
    ++octets;
    if (octets < 4) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
  }
  // Characters after the fourth octet, as in "1.2.3.4.", make the parse fail.
  if (pos != text.size()) return std::nullopt;
  return value;
}

}  // namespace platform
