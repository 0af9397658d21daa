#include "platform/route_source.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket_address.h"

namespace platform {

std::optional<uint32_t> routeSourceFor(uint32_t destination) {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::nullopt;
  // Connecting a datagram socket only looks the route up and fixes the source address.
  sockaddr_in to = detail::toSockaddr(destination, 9);
  std::optional<uint32_t> source;
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
    if (auto name = detail::socketName(s); name && name->address != 0) source = name->address;
  ::close(s);
  return source;
}

}  // namespace platform
