#pragma once
// One broadcast socket per local IPv4 address, and the three search requests sent through them.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/udp_socket.h"
#include "telvane/discovery/wire_format.h"

namespace telvane {

struct SocketEntry {
  platform::SocketHandle socket = platform::kInvalidSocket;
  uint32_t address = 0;  // host byte order
};

using SocketList = std::vector<SocketEntry>;

// Where the local addresses come from; tests replace it.
using AddressSource = std::function<std::optional<std::vector<uint32_t>>()>;

// Receive buffer asked for each discovery socket: room for a burst of replies from ten thousand
// devices answering at once (the kernel caps it at its own limit).
inline constexpr int kDiscoveryReceiveBuffer = 8 << 20;

// Brings `list` up to date with the current addresses: entries marked invalid are dropped on the
// way, an address already served (getsockname match) is kept, a new address gets a broadcast
// socket bound to it with port 0. The caller holds the socket-list lock.
void refreshSocketList(SocketList& list, const AddressSource& addresses);

// Sends `request` through every valid entry; when `senderField` is given, each copy first carries
// the entry's own address there. The caller holds the socket-list lock.
void broadcastThrough(const SocketList& list, std::span<uint8_t> request, std::optional<wire::Field> senderField);

}  // namespace telvane
