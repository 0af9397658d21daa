/*
 * Implements the stream-socket helpers on POSIX: a connect whose wait is bounded by poll, timeouts
 * set as socket options, send and receive loops that restart after EINTR, and a listener with
 * accept for the simulator and tests. Sockets are created with close-on-exec set, so they do not
 * pass to programs started through exec.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket_address.h"

namespace platform {

using detail::toSockaddr;

namespace {
// Splits milliseconds into a timeval: 2500 ms gives 2 s and 500000 us. A negative value is
// refused, and 0 sets no limit.
bool setTimeout(SocketHandle s, int option, int timeoutMs) {
  if (timeoutMs < 0) return false;
  timeval tv{};
  tv.tv_sec = timeoutMs / 1000;
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  return ::setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}
}  // namespace

SocketHandle createTcpSocket() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return s < 0 ? kInvalidSocket : s;
}

bool setNonBlocking(SocketHandle s, bool nonBlocking) {
  int flags = ::fcntl(s, F_GETFL, 0);
  if (flags < 0) return false;
  // Only O_NONBLOCK changes; the other status flags are written back as they were.
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(s, F_SETFL, flags) == 0;
}

ConnectStatus connectNonBlocking(SocketHandle s, Endpoint to, int waitMs) {
  if (!setNonBlocking(s, true)) return ConnectStatus::Failed;
  sockaddr_in sa = toSockaddr(to.address, to.port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return ConnectStatus::Connected;
  // An interrupted connect keeps going in the background, so EINTR is waited for like EINPROGRESS;
  // any other error fails at once.
  if (errno != EINPROGRESS && errno != EINTR) return ConnectStatus::Failed;

  pollfd p{s, POLLOUT, 0};
  int n;
  do {
    n = ::poll(&p, 1, waitMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return ConnectStatus::Failed;
  if (n == 0) return ConnectStatus::TimedOut;
  // Writable also means "the attempt is over"; the pending error says how it ended.
  int error = 0;
  socklen_t len = sizeof error;
  // A refused or unreachable peer shows up here as a nonzero SO_ERROR.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return ConnectStatus::Failed;
  return ConnectStatus::Connected;
}

bool setSendTimeout(SocketHandle s, int timeoutMs) { return setTimeout(s, SO_SNDTIMEO, timeoutMs); }
bool setReceiveTimeout(SocketHandle s, int timeoutMs) { return setTimeout(s, SO_RCVTIMEO, timeoutMs); }

bool sendAll(SocketHandle s, std::span<const uint8_t> data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE; a
    // send timeout also returns -1 and ends the loop with false.
    ssize_t n = ::send(s, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

long receiveSome(SocketHandle s, std::span<uint8_t> buffer) {
  ssize_t n;
  do {
    n = ::recv(s, buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  // A receive timeout makes recv fail with EAGAIN, which is reported as -1 like any other error.
  return n < 0 ? -1 : static_cast<long>(n);
}

SocketHandle createTcpListener(uint32_t address, uint16_t port, int backlog) {
  SocketHandle s = createTcpSocket();
  if (s == kInvalidSocket) return s;
  int one = 1;
  sockaddr_in sa = toSockaddr(address, port);
  // SO_REUSEADDR lets the listener bind again at once to a port whose earlier connections are
  // still in TIME_WAIT.
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, backlog) != 0) {
    ::close(s);
    return kInvalidSocket;
  }
  return s;
}

SocketHandle acceptConnection(SocketHandle listener, Endpoint* peer) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int s;
  do {
    // accept4 sets close-on-exec on the new socket as part of the accept itself.
    s = ::accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) return kInvalidSocket;
  if (peer) *peer = detail::fromSockaddr(sa);
  return s;
}

bool localEndpoint(SocketHandle s, Endpoint& out) {
  auto name = detail::socketName(s);
  if (!name) return false;
  out = *name;
  return true;
}

}  // namespace platform
