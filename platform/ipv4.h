#pragma once
// IPv4 addresses as 32-bit values with the first octet in the most significant byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "%d.%d.%d.%d", first octet first.
std::string formatIpv4(uint32_t address);

// Strict dotted-quad parse ("a.b.c.d", each 0..255, digits only); nullopt otherwise.
std::optional<uint32_t> parseIpv4(std::string_view text);

}  // namespace platform
