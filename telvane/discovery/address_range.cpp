#include "telvane/discovery/address_range.h"

#include <charconv>

#include "platform/ipv4.h"

namespace telvane {

namespace {

// Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined in C++. For
// example, /24 gives 0xFFFFFF00.
uint32_t maskOf(int prefixLength) { return prefixLength == 0 ? 0 : ~uint32_t{0} << (32 - prefixLength); }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

RangeParse refuse(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

uint32_t AddressRange::firstHost() const { return prefixLength >= 31 ? network : network + 1; }

uint32_t AddressRange::lastHost() const {
  uint32_t last = network | ~maskOf(prefixLength);
  return prefixLength >= 31 ? last : last - 1;
}

// This relies on network already having its host bits cleared, which the parser guarantees.
bool AddressRange::contains(uint32_t address) const { return (address & maskOf(prefixLength)) == network; }

std::string AddressRange::text() const { return platform::formatIpv4(network) + "/" + std::to_string(prefixLength); }

RangeParse parseAddressRange(std::string_view input) {
  const std::string_view text = trimmed(input);
  const std::string shown(text);
  if (text.empty()) return refuse("No address range given: write it as 10.2.0.0/24.");
  const size_t slash = text.find('/');
  // With no slash, substr(0, npos) passes the whole text, so a bare address keeps prefix 32.
  auto address = platform::parseIpv4(text.substr(0, slash));
  int prefix = 32;
  if (slash != std::string_view::npos) {
    std::string_view p = text.substr(slash + 1);
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), prefix);
    // Any prefix fault (empty, more than two characters, unreadable, trailing text, or outside
    // 0..32) resets the address. The fault then reaches the same "not an address range" message.
    if (p.empty() || p.size() > 2 || ec != std::errc() || end != p.data() + p.size() || prefix < 0 || prefix > 32)
      address.reset();
  }
  if (!address) return refuse("\"" + shown + "\" is not an address range: write it as 10.2.0.0/24.");
  if (prefix < kWidestRangePrefix)
    return refuse("The range " + shown + " is too large: a range search takes at most a /16 (65,534 addresses).");
  AddressRange range{*address & maskOf(prefix), prefix};
  // A prefix of /16 or longer never masks the first octet, so this equals the octet that was
  // typed.
  const uint32_t firstOctet = range.network >> 24;
  if (firstOctet == 0) return refuse("The range " + shown + " lies in 0.0.0.0/8, which names no device.");
  if (firstOctet == 127) return refuse("The range " + shown + " is on the loopback network of this computer.");
  if (firstOctet >= 224 && firstOctet < 240)
    return refuse("The range " + shown + " is multicast: give unicast addresses.");
  if (firstOctet >= 240) return refuse("The range " + shown + " is reserved or broadcast: give unicast addresses.");
  return {range, {}};
}

}  // namespace telvane
