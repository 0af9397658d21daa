/*
 * Keeps one UDP broadcast socket per local IPv4 address and sends discovery requests through them.
 * refreshSocketList looks for each current address's socket, dropping invalid entries it passes,
 * and opens a bound, broadcast-enabled socket for any address without one; broadcastThrough sends
 * from every valid entry. Both expect the caller to hold the socket-list lock.
 */
#include "telvane/discovery/socket_list.h"

#include <algorithm>

namespace telvane {

namespace {

// Matches by the address the socket is actually bound to, not the stored one; nullptr when no
// entry matches.
SocketEntry* findServing(SocketList& list, uint32_t address) {
  for (auto it = list.begin(); it != list.end();) {
    if (it->socket == platform::kInvalidSocket) {
      it = list.erase(it);  // a receive error retired it: drop it so the address gets a new one
      continue;
    }
    if (platform::boundAddress(it->socket) == address) return &*it;
    ++it;
  }
  return nullptr;
}

platform::SocketHandle openBroadcastSocket(uint32_t address) {
  platform::SocketHandle s = platform::createUdpSocket();
  if (s == platform::kInvalidSocket) return s;
  // Port 0 lets the system choose; a socket that cannot broadcast or bind is closed and reported
  // as invalid.
  if (!platform::enableBroadcast(s) || !platform::bindSocket(s, address, 0)) {
    platform::closeSocket(s);
    return platform::kInvalidSocket;
  }
  platform::setReceiveBuffer(s, kDiscoveryReceiveBuffer);
  return s;
}

}  // namespace

void refreshSocketList(SocketList& list, const AddressSource& addresses) {
  auto current = addresses();
  // An empty optional leaves the list as it is, invalid entries included.
  if (!current) return;
  for (uint32_t address : *current) {
    if (findServing(list, address)) continue;
    platform::SocketHandle s = openBroadcastSocket(address);
    if (s != platform::kInvalidSocket) list.push_back({s, address});
  }
}

void broadcastThrough(const SocketList& list, std::span<uint8_t> request, std::optional<wire::Field> senderField) {
  const platform::Endpoint to{wire::kBroadcastAddress, wire::kDiscoveryPort};
  for (const SocketEntry& e : list) {
    if (e.socket == platform::kInvalidSocket) continue;
    // The request is rewritten in place, so it keeps the last entry's address afterwards.
    if (senderField) wire::writeSenderAddress(request, *senderField, e.address);
    platform::sendTo(e.socket, request, to);  // a missing reply is the only effect of a failure
  }
}

}  // namespace telvane
