/*
 * Implements the stream-socket helpers on Winsock. Every socket is created after startSockets and
 * without handle inheritance, and errors come from return values and WSAGetLastError rather than
 * errno. The connect waits with select, which watches the exception set as well as the write set.
 * sendAllGathered hands all pieces to one WSASend and resumes after partial sends, and accepted
 * sockets are switched back to blocking mode.
 */
#include <algorithm>
#include <vector>

#include "platform/socket_address.h"
#include "platform/tcp_socket.h"

namespace platform {

using detail::toSockaddr;

namespace {

// Winsock takes the timeouts as a DWORD of milliseconds (0 waits forever, as on POSIX).
bool setTimeout(SocketHandle s, int option, int timeoutMs) {
  // A negative timeout is refused.
  if (timeoutMs < 0) return false;
  DWORD value = static_cast<DWORD>(timeoutMs);
  return ::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

}  // namespace

SocketHandle createTcpSocket() {
  // Winsock is started on the first socket created, so callers need no separate setup call.
  if (!detail::startSockets()) return kInvalidSocket;
  SOCKET s =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

bool setNonBlocking(SocketHandle s, bool nonBlocking) {
  u_long mode = nonBlocking ? 1 : 0;
  return ::ioctlsocket(s, FIONBIO, &mode) == 0;
}

ConnectStatus connectNonBlocking(SocketHandle s, Endpoint to, int waitMs) {
  if (!setNonBlocking(s, true)) return ConnectStatus::Failed;
  sockaddr_in sa = toSockaddr(to.address, to.port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return ConnectStatus::Connected;
  // WSAEWOULDBLOCK is how a non-blocking connect reports an attempt still under way; any other
  // code fails at once.
  if (::WSAGetLastError() != WSAEWOULDBLOCK) return ConnectStatus::Failed;

  // Winsock reports a refused attempt as an exception condition, not as writable.
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(static_cast<SOCKET>(s), &writable);
  FD_SET(static_cast<SOCKET>(s), &failed);
  timeval tv{};
  // waitMs 1500 gives 1 s and 500000 us; a negative waitMs passes no timeval, so select waits
  // without limit.
  tv.tv_sec = waitMs / 1000;
  tv.tv_usec = (waitMs % 1000) * 1000;
  int n = ::select(0, nullptr, &writable, &failed, waitMs < 0 ? nullptr : &tv);
  if (n == SOCKET_ERROR) return ConnectStatus::Failed;
  if (n == 0) return ConnectStatus::TimedOut;
  // The exception set is tested first, since a refused attempt lands there rather than in the
  // write set.
  if (FD_ISSET(static_cast<SOCKET>(s), &failed)) return ConnectStatus::Failed;
  int error = 0;
  int len = sizeof error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0 || error != 0)
    return ConnectStatus::Failed;
  return ConnectStatus::Connected;
}

bool setSendTimeout(SocketHandle s, int timeoutMs) { return setTimeout(s, SO_SNDTIMEO, timeoutMs); }
bool setReceiveTimeout(SocketHandle s, int timeoutMs) { return setTimeout(s, SO_RCVTIMEO, timeoutMs); }

bool sendAll(SocketHandle s, std::span<const uint8_t> data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send takes an int length, so a larger span goes out in chunks of at most INT32_MAX bytes.
    const int chunk = static_cast<int>(std::min<size_t>(data.size() - sent, INT32_MAX));
    int n = ::send(s, reinterpret_cast<const char*>(data.data() + sent), chunk, 0);
    // A send timeout also comes back as SOCKET_ERROR and ends the loop with false.
    if (n == SOCKET_ERROR) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool sendAllGathered(SocketHandle s, std::span<const std::span<const uint8_t>> pieces) {
  std::vector<WSABUF> buffers;
  buffers.reserve(pieces.size());
  // Empty pieces are dropped before sending, so each WSABUF kept holds at least one byte.
  for (const auto& piece : pieces)
    if (!piece.empty())
      buffers.push_back(
          {static_cast<ULONG>(piece.size()), reinterpret_cast<char*>(const_cast<uint8_t*>(piece.data()))});
  size_t first = 0;
  while (first < buffers.size()) {
    DWORD n = 0;
    if (::WSASend(s, buffers.data() + first, static_cast<DWORD>(buffers.size() - first), &n, 0, nullptr, nullptr) != 0)
      return false;
    // Step past what went out; a piece sent in part continues from where it stopped.
    size_t left = n;
    while (first < buffers.size() && left >= buffers[first].len) left -= buffers[first++].len;
    if (left > 0) {
      buffers[first].buf += left;
      buffers[first].len -= static_cast<ULONG>(left);
    }
  }
  return true;
}

long receiveSome(SocketHandle s, std::span<uint8_t> buffer) {
  // The capacity is capped to the int range; recv gives 0 when the peer closed, and SOCKET_ERROR,
  // which includes a timeout, becomes -1.
  const int capacity = static_cast<int>(std::min<size_t>(buffer.size(), INT32_MAX));
  int n = ::recv(s, reinterpret_cast<char*>(buffer.data()), capacity, 0);
  return n == SOCKET_ERROR ? -1 : static_cast<long>(n);
}

void shutdownSocket(SocketHandle s) {
  // An invalid handle is ignored, and no call is made for it.
  if (s != kInvalidSocket) ::shutdown(s, SD_BOTH);
}

SocketHandle createTcpListener(uint32_t address, uint16_t port, int backlog) {
  SocketHandle s = createTcpSocket();
  if (s == kInvalidSocket) return s;
  // SO_REUSEADDR means "steal a port in use" on Windows; exclusive use keeps the POSIX meaning of
  // a listener that fails when another one holds the port.
  BOOL one = TRUE;
  sockaddr_in sa = toSockaddr(address, port);
  // On failure the socket is closed here and kInvalidSocket is returned.
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one) != 0 ||
      ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, backlog) != 0) {
    ::closesocket(s);
    return kInvalidSocket;
  }
  return s;
}

SocketHandle acceptConnection(SocketHandle listener, Endpoint* peer) {
  sockaddr_in sa{};
  int len = sizeof sa;
  // accept is not retried; any failure returns kInvalidSocket.
  SOCKET s = ::accept(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  // An accepted socket inherits the listener's non-blocking mode on Windows but not on Linux.
  setNonBlocking(static_cast<SocketHandle>(s), false);
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (peer) *peer = detail::fromSockaddr(sa);
  return static_cast<SocketHandle>(s);
}

bool localEndpoint(SocketHandle s, Endpoint& out) {
  auto name = detail::socketName(s);
  if (!name) return false;
  out = *name;
  return true;
}

}  // namespace platform
