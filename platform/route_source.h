#pragma once
// Which local address the system would send from to reach a destination, asked of the routing
// table without sending anything.
#include <cstdint>
#include <optional>

namespace platform {

// The source address of the route to `destination` (host byte order); nullopt when there is no
// route. A datagram socket is connected and never written to, so no packet leaves.
std::optional<uint32_t> routeSourceFor(uint32_t destination);

}  // namespace platform
