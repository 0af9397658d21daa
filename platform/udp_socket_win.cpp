// clang-format off
#include "platform/socket_address.h"
// clang-format on
#include <mswsock.h>

#include <algorithm>

#include "platform/udp_socket.h"

namespace platform {

using detail::toSockaddr;

namespace {

// Winsock's setsockopt takes the value as a `const char*`, so the int is passed through a cast.
bool setIntOption(SocketHandle s, int level, int option, int value) {
  return ::setsockopt(s, level, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

}  // namespace

SocketHandle createUdpSocket() {
  // Winsock is started first; if it cannot be started, no socket is created and the invalid handle
  // is returned.
  if (!detail::startSockets()) return kInvalidSocket;
  // WSA_FLAG_NO_HANDLE_INHERIT: a program we start must not keep our sockets open.
  SOCKET s =
      ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  // Without this, an ICMP "port unreachable" from an earlier send makes the next receive fail
  // with WSAECONNRESET, which the receivers would take for a broken socket.
  BOOL reportResets = FALSE;
  // The byte count is required by the call but never read. If the ioctl fails, the socket is
  // returned all the same.
  DWORD returned = 0;
  ::WSAIoctl(s, SIO_UDP_CONNRESET, &reportResets, sizeof reportResets, nullptr, 0, &returned, nullptr, nullptr);
  // INVALID_SOCKET has already been turned into `kInvalidSocket`, so callers compare against one
  // marker on both systems.
  return static_cast<SocketHandle>(s);
}

bool enableBroadcast(SocketHandle s) { return setIntOption(s, SOL_SOCKET, SO_BROADCAST, 1); }

bool bindSocket(SocketHandle s, uint32_t address, uint16_t port) {
  sockaddr_in sa = toSockaddr(address, port);
  return ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

// Windows has no forcing option, so only the plain request is made; the result is whatever the
// query reports, or 0 if the query fails.
int setReceiveBuffer(SocketHandle s, int bytes) {
  setIntOption(s, SOL_SOCKET, SO_RCVBUF, bytes);
  int granted = 0;
  int len = sizeof granted;
  ::getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &len);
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
  if (s != kInvalidSocket) ::closesocket(s);
}

long sendTo(SocketHandle s, std::span<const uint8_t> data, Endpoint to) {
  sockaddr_in sa = toSockaddr(to.address, to.port);
  // Winsock lengths are `int`, so the size is clamped before the cast; a larger span sends only
  // its first INT32_MAX bytes.
  const int length = static_cast<int>(std::min<size_t>(data.size(), INT32_MAX));
  int n =
      ::sendto(s, reinterpret_cast<const char*>(data.data()), length, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  // SOCKET_ERROR becomes -1, the same contract the POSIX `sendTo` keeps.
  return n == SOCKET_ERROR ? -1 : static_cast<long>(n);
}

ReceiveResult receiveFrom(SocketHandle s, std::span<uint8_t> buffer) {
  ReceiveResult result;
  sockaddr_in sa{};
  int len = sizeof sa;
  // The capacity is clamped to `int` the same way, and a truncated datagram reports that clamped
  // length.
  const int capacity = static_cast<int>(std::min<size_t>(buffer.size(), INT32_MAX));
  int n = ::recvfrom(s, reinterpret_cast<char*>(buffer.data()), capacity, 0, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n == SOCKET_ERROR) {
    // Winsock fills the buffer with the datagram's first bytes and reports the rest as lost.
    if (::WSAGetLastError() != WSAEMSGSIZE) return result;
    result.status = ReceiveStatus::Truncated;
    // With WSAEMSGSIZE the buffer is full, so the length is the whole capacity; a 100-byte buffer
    // reports 100 however long the datagram was.
    result.length = static_cast<size_t>(capacity);
  } else {
    result.status = ReceiveStatus::Ok;
    result.length = static_cast<size_t>(n);
  }
  // The sender address is set for both Ok and Truncated results.
  result.from = detail::fromSockaddr(sa);
  return result;
}

int waitReadable(std::span<const SocketHandle> sockets, int timeoutMicroseconds, std::vector<SocketHandle>& ready) {
  thread_local std::vector<WSAPOLLFD> fds;
  fds.clear();
  for (SocketHandle s : sockets) fds.push_back({static_cast<SOCKET>(s), POLLRDNORM, 0});
  ready.clear();
  // With no sockets, WSAPoll is not called at all: the thread sleeps for the rounded timeout and
  // reports a timeout, so an empty list still paces a receive loop.
  if (fds.empty()) {
    ::Sleep(static_cast<DWORD>((timeoutMicroseconds + 999) / 1000));
    return 0;
  }
  int timeoutMs = (timeoutMicroseconds + 999) / 1000;
  int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  // Unlike the POSIX version there is no interruption case here; every poll failure is -1.
  if (n == SOCKET_ERROR) return -1;
  for (const WSAPOLLFD& p : fds)
    if (p.revents & (POLLRDNORM | POLLERR | POLLHUP | POLLNVAL)) ready.push_back(static_cast<SocketHandle>(p.fd));
  return static_cast<int>(ready.size());
}

}  // namespace platform
