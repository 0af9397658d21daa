#pragma once
// A range of unicast addresses to search when broadcast and multicast cannot reach the devices
// (a routed subnet): written "a.b.c.d/n", its host addresses in order, and the refusals.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvane {

// The largest range a search takes: a /16, 65,534 addresses.
inline constexpr int kWidestRangePrefix = 16;
// Addresses per second a range search sends to unless told otherwise.
inline constexpr int kDefaultRangeRate = 500;
inline constexpr int kMaxRangeRate = 100000;

struct AddressRange {
  uint32_t network = 0;  // host byte order, host bits cleared
  int prefixLength = 32;

  // First and last address searched. A /31 or /32 has no network and broadcast address to skip;
  // wider ranges skip both.
  uint32_t firstHost() const;
  uint32_t lastHost() const;
  uint32_t hostCount() const { return lastHost() - firstHost() + 1; }
  bool contains(uint32_t address) const;
  // "a.b.c.d/n", as the list's marker shows it.
  std::string text() const;
  bool operator==(const AddressRange&) const = default;
};

struct RangeParse {
  std::optional<AddressRange> range;
  std::string error;  // why the text was refused; empty when accepted
};

// Reads "a.b.c.d/n" (blanks around it allowed; a bare address is a /32). Host bits given after
// the network are cleared ("10.2.0.7/24" is 10.2.0.0/24). Refused, with a message that says why:
// anything else, a prefix wider than /16, and ranges in 0.0.0.0/8, loopback 127.0.0.0/8,
// multicast 224.0.0.0/4 or the reserved and broadcast block 240.0.0.0/4.
RangeParse parseAddressRange(std::string_view text);

}  // namespace telvane
