#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// Every IPv4 address of every interface that is up, loopback excluded, in the order the system
// lists them. nullopt when the system cannot be asked (the caller keeps what it had).
std::optional<std::vector<uint32_t>> localIpv4Addresses();

}  // namespace platform
