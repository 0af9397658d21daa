/*
 * Opens, closes and sends through the UDP sockets of a search. Each socket is limited to the local
 * link, tied to one local address or to the default one, and given a large receive buffer. A
 * socket that fails any of these steps is closed and left out of the list. sendProbe() and
 * sendProbeTo() differ only in destination: the discovery multicast group or one unicast address,
 * both on the discovery port.
 */
#include "outside/miravon/probe_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <span>

#include "outside/miravon/probe_message.h"
#include "platform/ipv4.h"
#include "platform/local_addresses.h"

namespace miravon {

namespace {

ProbeSocket openOne(uint32_t localAddress) {
  ProbeSocket s;
  s.localAddress = localAddress;
  s.handle = platform::createUdpSocket();
  // A socket that cannot be created comes back with the invalid handle, which the callers filter
  // out.
  if (s.handle == platform::kInvalidSocket) return s;
  // Discovery traffic stays on the local link.
  unsigned char ttl = 1;
  bool ok = ::setsockopt(s.handle, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0;
  // With localAddress 0 the system's default multicast interface is left in place.
  if (ok && localAddress != 0) {
    in_addr out{};
    out.s_addr = htonl(localAddress);
    ok = ::setsockopt(s.handle, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) == 0;
  }
  // Devices answer by unicast to the sending address and port.
  ok = ok && platform::bindSocket(s.handle, localAddress, 0);
  // A buffer of 1 << 20 bytes holds bursts of answers. Its result is not checked, so the socket is
  // kept even if the system refuses the size.
  if (ok) platform::setReceiveBuffer(s.handle, 1 << 20);
  if (!ok) {
    platform::closeSocket(s.handle);
    s.handle = platform::kInvalidSocket;
  }
  return s;
}

}  // namespace

std::vector<ProbeSocket> openProbeSockets(bool everyInterface) {
  std::vector<ProbeSocket> sockets;
  if (everyInterface) {
    if (auto addresses = platform::localIpv4Addresses()) {
      for (uint32_t a : *addresses) {
        ProbeSocket s = openOne(a);
        if (s.handle != platform::kInvalidSocket) sockets.push_back(s);
      }
    }
  }
  // Also reached when localIpv4Addresses gives nothing or every per-address socket failed, so the
  // search still gets the default socket if that one opens.
  if (sockets.empty()) {
    ProbeSocket s = openOne(0);
    if (s.handle != platform::kInvalidSocket) sockets.push_back(s);
  }
  return sockets;
}

void closeProbeSockets(std::vector<ProbeSocket>& sockets) {
  for (auto& s : sockets) platform::closeSocket(s.handle);
  // The vector is emptied, so a second call closes nothing.
  sockets.clear();
}

bool sendProbe(const ProbeSocket& socket, const std::string& text) {
  // Parsed once, on the first call, and kept for every later send.
  static const uint32_t group = *platform::parseIpv4(kDiscoveryAddress);
  std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // A partial send counts as failure; true only when the whole text length was sent.
  return platform::sendTo(socket.handle, data, platform::Endpoint{group, kDiscoveryPort}) ==
         static_cast<long>(text.size());
}

bool sendProbeTo(const ProbeSocket& socket, const std::string& text, uint32_t address) {
  std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return platform::sendTo(socket.handle, data, platform::Endpoint{address, kDiscoveryPort}) ==
         static_cast<long>(text.size());
}

}  // namespace miravon
