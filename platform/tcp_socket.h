#pragma once
// Stream sockets for short request/response exchanges with a device: a connect that gives up
// after a wait, then blocking sends and receives bounded by socket timeouts. Addresses and ports
// are in host byte order.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/udp_socket.h"

namespace platform {

SocketHandle createTcpSocket();

bool setNonBlocking(SocketHandle s, bool nonBlocking);

enum class ConnectStatus { Connected, Failed, TimedOut };

// Starts the connection in non-blocking mode and waits up to waitMs for it to complete. The socket
// is left in non-blocking mode; callers switch it back when they want blocking transfers.
ConnectStatus connectNonBlocking(SocketHandle s, Endpoint to, int waitMs);

// A receive or send that waits longer than this gives up; 0 waits forever.
bool setSendTimeout(SocketHandle s, int timeoutMs);
bool setReceiveTimeout(SocketHandle s, int timeoutMs);

// Sends every byte (repeating after partial sends); false on error or timeout.
bool sendAll(SocketHandle s, std::span<const uint8_t> data);

// Sends several pieces in order through one gathering call (repeated only after a partial send):
// small pieces then leave in full segments instead of one packet each. False on error or timeout.
bool sendAllGathered(SocketHandle s, std::span<const std::span<const uint8_t>> pieces);

// One receive: the number of bytes placed in the buffer, 0 when the peer closed, -1 on error or
// when the receive timeout ran out.
long receiveSome(SocketHandle s, std::span<uint8_t> buffer);

// Ends both directions of a connection, so that a send or receive blocked on it in another
// thread returns at once; the handle stays open until closed.
void shutdownSocket(SocketHandle s);

// Listening side, used by the simulator and by tests.
SocketHandle createTcpListener(uint32_t address, uint16_t port, int backlog);
// Accepts one pending connection (blocking unless the listener is non-blocking).
SocketHandle acceptConnection(SocketHandle listener, Endpoint* peer = nullptr);
// The local address of a connected socket, i.e. the address the peer asked for.
bool localEndpoint(SocketHandle s, Endpoint& out);

// Closes a socket when it goes out of scope.
class SocketGuard {
 public:
  explicit SocketGuard(SocketHandle s = kInvalidSocket) : s_(s) {}
  ~SocketGuard() { closeSocket(s_); }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  SocketHandle get() const { return s_; }
  SocketHandle release() {
    SocketHandle s = s_;
    s_ = kInvalidSocket;
    return s;
  }

 private:
  SocketHandle s_;
};

}  // namespace platform
