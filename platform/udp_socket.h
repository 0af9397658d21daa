#pragma once
// Datagram sockets as plain handles, so that a list entry can hold the invalid marker the way the
// discovery socket lists need. Addresses and ports are in host byte order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// A descriptor on POSIX systems; a Winsock SOCKET (pointer-sized, unsigned) on Windows.
#if defined(_WIN32)
using SocketHandle = uintptr_t;
inline constexpr SocketHandle kInvalidSocket = ~static_cast<uintptr_t>(0);
#else
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;
#endif

// Each step may fail on its own; callers decide what a failure means.
SocketHandle createUdpSocket();
bool enableBroadcast(SocketHandle s);
bool bindSocket(SocketHandle s, uint32_t address, uint16_t port);
// Asks the kernel for a larger receive buffer; returns the size granted.
int setReceiveBuffer(SocketHandle s, int bytes);
std::optional<uint32_t> boundAddress(SocketHandle s);
std::optional<uint16_t> boundPort(SocketHandle s);
void closeSocket(SocketHandle s);

struct Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

// Returns the bytes sent or -1.
long sendTo(SocketHandle s, std::span<const uint8_t> data, Endpoint to);

// Truncated: a datagram longer than the buffer arrived and was consumed; only its first bytes are
// in the buffer and the rest is lost. The socket itself is fine and stays usable.
enum class ReceiveStatus { Ok, Truncated, Error };
struct ReceiveResult {
  ReceiveStatus status = ReceiveStatus::Error;
  size_t length = 0;  // bytes placed in the buffer
  Endpoint from;
};

// Receives one datagram. Error means the receive itself failed (the socket is suspect); an
// oversized datagram is reported as Truncated, not as an error, so that one stray datagram does
// not cost the caller its socket.
ReceiveResult receiveFrom(SocketHandle s, std::span<uint8_t> buffer);

// Waits until one of the sockets is readable and puts the ready ones in `ready` (in the order
// given). Returns their number, 0 on timeout, -1 on error. Allocates nothing once `ready` has
// grown to size, so a receive loop can call it for every datagram.
int waitReadable(std::span<const SocketHandle> sockets, int timeoutMicroseconds, std::vector<SocketHandle>& ready);

}  // namespace platform
