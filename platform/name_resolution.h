#pragma once
// Host names and dotted texts to IPv4 addresses.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The first IPv4 address the system resolver gives for `host` (a name or an address text), in
// host byte order; nullopt when it resolves to none.
std::optional<uint32_t> resolveIpv4(const std::string& host);

}  // namespace platform
