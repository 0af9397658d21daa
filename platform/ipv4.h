#pragma once
// IPv4 addresses as 32-bit values with the first octet in the most significant byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "%d.%d.%d.%d", first octet first.
std::string formatIpv4(uint32_t address);

// Lenient dotted-number reading, as the device list sorts addresses: four dot-separated fields,
// each read like atoi (blanks and a sign allowed, stops at the first other character) and kept
// modulo 256; missing fields count as 0.
uint32_t dottedValue(std::string_view text);

// Strict dotted-quad parse ("a.b.c.d", each 0..255, digits only); nullopt otherwise.
std::optional<uint32_t> parseIpv4(std::string_view text);

}  // namespace platform
