#pragma once
// Conversions between our host-order endpoints and the socket API's addresses; for the socket
// sources of this folder only.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <optional>

#include "platform/udp_socket.h"

namespace platform::detail {

#if defined(_WIN32)
// Starts Windows Sockets 2.2 once for the process (the first socket call of any kind does it);
// false when the system does not offer that version.
bool startSockets();
#endif

inline sockaddr_in toSockaddr(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}

inline Endpoint fromSockaddr(const sockaddr_in& sa) { return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)}; }

// The address a socket is bound to (getsockname), when it is an IPv4 one.
inline std::optional<Endpoint> socketName(SocketHandle s) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return std::nullopt;
  return fromSockaddr(sa);
}

}  // namespace platform::detail
