/*
 * Resolves a host name or address text to its first IPv4 address through getaddrinfo, after making
 * sure Winsock is started.
 */
#include "platform/name_resolution.h"
#include "platform/socket_address.h"

namespace platform {

std::optional<uint32_t> resolveIpv4(const std::string& host) {
  // An empty host gives nullopt without a lookup.
  if (host.empty() || !detail::startSockets()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return std::nullopt;
  std::optional<uint32_t> result;
  // Only the first AF_INET entry is taken; once getaddrinfo has returned a list, it is freed
  // whether or not an entry matched.
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr) {
      result = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      break;
    }
  }
  ::freeaddrinfo(list);
  return result;
}

}  // namespace platform
