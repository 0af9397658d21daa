#pragma once
// The datagram sockets a search sends its Probe through and receives the answers on.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/udp_socket.h"

namespace miravon {

struct ProbeSocket {
  platform::SocketHandle handle = platform::kInvalidSocket;
  uint32_t localAddress = 0;  // 0: the default interface
};

// everyInterface: one socket per local IPv4 address, each sending its multicast out of that
// address's interface; otherwise one socket on the default interface. Sockets that cannot be
// set up are left out. Falls back to the default socket when no address is known.
std::vector<ProbeSocket> openProbeSockets(bool everyInterface);
void closeProbeSockets(std::vector<ProbeSocket>& sockets);

// Sends the text to 239.255.255.250:3702; false if the system refused it.
bool sendProbe(const ProbeSocket& socket, const std::string& text);
// Sends the text by unicast to port 3702 of `address`; false if the system refused it.
bool sendProbeTo(const ProbeSocket& socket, const std::string& text, uint32_t address);

}  // namespace miravon
