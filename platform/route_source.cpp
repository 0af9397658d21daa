#include "platform/route_source.h"

#include "platform/socket_address.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"

namespace platform {

std::optional<uint32_t> routeSourceFor(uint32_t destination) {
  // The folder's own datagram socket, so that the same code serves both systems.
  SocketGuard s(createUdpSocket());
  if (s.get() == kInvalidSocket) return std::nullopt;
  // Connecting a datagram socket only looks the route up and fixes the source address.
  sockaddr_in to = detail::toSockaddr(destination, 9);
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return std::nullopt;
  if (auto name = detail::socketName(s.get()); name && name->address != 0) return name->address;
  return std::nullopt;
}

}  // namespace platform
