/*
 * Implements the datagram calls with POSIX sockets. Each call is a thin wrapper that turns
 * host-order addresses and ports into `sockaddr_in` and back through the `detail` helpers, retries
 * `sendto` and `recvmsg` when a signal interrupts them, and reports failure as `kInvalidSocket`,
 * false, -1 or a default `ReceiveResult`. A receiver runs `createUdpSocket`, the optional
 * `enableBroadcast` and `setReceiveBuffer`, and `bindSocket`, then loops over `waitReadable` and
 * `receiveFrom`, and finishes with `closeSocket`.
 */
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket_address.h"

namespace platform {

using detail::toSockaddr;

SocketHandle createUdpSocket() {
  // SOCK_CLOEXEC keeps the descriptor from passing into programs this process executes.
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return s < 0 ? kInvalidSocket : s;
}

bool enableBroadcast(SocketHandle s) {
  int one = 1;
  return ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0;
}

bool bindSocket(SocketHandle s, uint32_t address, uint16_t port) {
  sockaddr_in sa = toSockaddr(address, port);
  return ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

int setReceiveBuffer(SocketHandle s, int bytes) {
  // SO_RCVBUFFORCE passes the system limit when we are privileged; otherwise the plain option
  // gives what the limit allows.
  if (::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  // Returns whatever SO_RCVBUF reports afterwards, whether or not either set call succeeded; it is
  // 0 only if the query itself fails.
  int granted = 0;
  socklen_t len = sizeof granted;
  ::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &granted, &len);
  return granted;
}

std::optional<uint32_t> boundAddress(SocketHandle s) {
  if (auto name = detail::socketName(s)) return name->address;
  return std::nullopt;
}

std::optional<uint16_t> boundPort(SocketHandle s) {
  if (auto name = detail::socketName(s)) return name->port;
  return std::nullopt;
}

void closeSocket(SocketHandle s) {
  if (s != kInvalidSocket) ::close(s);
}

long sendTo(SocketHandle s, std::span<const uint8_t> data, Endpoint to) {
  sockaddr_in sa = toSockaddr(to.address, to.port);
  ssize_t n;
  do {
    // MSG_NOSIGNAL makes a failed send return an error instead of raising SIGPIPE.
    n = ::sendto(s, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

ReceiveResult receiveFrom(SocketHandle s, std::span<uint8_t> buffer) {
  ReceiveResult result;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // recvmsg is used rather than recvfrom so that `msg_flags` can be checked for MSG_TRUNC once the
  // call returns.
  iovec iov{buffer.data(), buffer.size()};
  msghdr msg{};
  msg.msg_name = &sa;
  msg.msg_namelen = len;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  ssize_t n;
  do {
    n = ::recvmsg(s, &msg, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 || (msg.msg_flags & MSG_TRUNC)) return result;
  // Reached only for a datagram that fit whole in the buffer; length and sender are filled in here
  // and nowhere else.
  result.status = ReceiveStatus::Ok;
  result.length = static_cast<size_t>(n);
  result.from = detail::fromSockaddr(sa);
  return result;
}

int waitReadable(std::span<const SocketHandle> sockets, int timeoutMicroseconds, std::vector<SocketHandle>& ready) {
  // thread_local and cleared on each call, so once it has grown, repeated waits on the same thread
  // allocate nothing.
  thread_local std::vector<pollfd> fds;
  fds.clear();
  for (SocketHandle s : sockets) fds.push_back({s, POLLIN, 0});
  ready.clear();
  // Rounds up to whole milliseconds so that a short wait does not become a busy poll; 1500 µs
  // waits 2 ms, and 1 µs waits 1 ms.
  int timeoutMs = (timeoutMicroseconds + 999) / 1000;
  int n = ::poll(fds.data(), fds.size(), timeoutMs);
  // A signal interruption counts as a timeout with no ready sockets; any other poll failure is -1.
  if (n < 0) return errno == EINTR ? 0 : -1;
  for (const pollfd& p : fds)
    if (p.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) ready.push_back(p.fd);
  return static_cast<int>(ready.size());
}

}  // namespace platform
