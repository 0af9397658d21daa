// clang-format off
#include "platform/socket_address.h"
// clang-format on
#include <iphlpapi.h>

#include <algorithm>
#include <vector>

#include "platform/local_addresses.h"

namespace platform {

std::optional<std::vector<uint32_t>> localIpv4Addresses() {
  // Only unicast addresses are read below, so anycast, multicast and DNS-server lists are not
  // requested.
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list can grow between the size query and the read; try a few times.
  std::vector<uint8_t> buffer(16 * 1024);
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // On ERROR_BUFFER_OVERFLOW the call writes the needed size into size and the buffer grows to it;
  // after four overflows in a row rc stays ERROR_BUFFER_OVERFLOW and the function returns nullopt.
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    ULONG size = static_cast<ULONG>(buffer.size());
    rc =
        ::GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (rc == ERROR_BUFFER_OVERFLOW) buffer.resize(size);
  }
  std::vector<uint32_t> addresses;
  // ERROR_NO_DATA means no adapter has an IPv4 address, which gives an empty list rather than
  // nullopt.
  if (rc == ERROR_NO_DATA) return addresses;
  if (rc != NO_ERROR) return std::nullopt;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
    // Adapters that are not operationally up, and software loopback adapters, are skipped, like
    // the IFF_UP and IFF_LOOPBACK tests of the POSIX version.
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const SOCKADDR* sa = unicast->Address.lpSockaddr;
      if (!sa || sa->sa_family != AF_INET) continue;
      uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
      // 127/8 addresses are dropped on any adapter.
      if ((a >> 24) == 127) continue;
      // An address repeated across adapters is kept once, at its first position.
      if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
    }
  }
  return addresses;
}

}  // namespace platform
