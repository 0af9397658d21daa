#include "platform/icmp_echo.h"

#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/icmp_layout.h"
#include "platform/name_resolution.h"
#include "platform/socket_address.h"

namespace platform {

using detail::isDatagramEchoReply;
using detail::probeMessage;

namespace {

class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A raw socket sees all ICMP traffic of the host; let the kernel drop everything but echo replies
// so that the one datagram we examine is not, say, our own request looped back.
void passOnlyEchoReplies(int fd) {
  icmp_filter filter{};
  filter.data = ~(1U << ICMP_ECHOREPLY);
  ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

// A raw socket receives every echo reply that reaches the host, and every echo of this process
// carries the same identifier: with echoes to several devices at once (a batch upgrade), one
// device's reply would answer another's echo. Connected to its target, the socket only receives
// datagrams from that address.
// Replies that reached the socket between its creation and the connect are still queued: they
// are dropped, so that none of them can answer this echo.
bool onlyFrom(int fd, uint32_t address) {
  sockaddr_in from = detail::toSockaddr(address, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) return false;
  uint8_t discarded[kEchoReceiveSize];
  for (int i = 0; i < 4096; ++i) {
    ssize_t n = ::recv(fd, discarded, sizeof discarded, MSG_DONTWAIT);
    if (n < 0 && errno != EINTR) break;
  }
  return true;
}

bool sendEcho(int fd, uint32_t address, std::span<const uint8_t> message) {
  sockaddr_in to = detail::toSockaddr(address, 0);
  ssize_t n;
  do {
    n = ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(message.size());
}

// Waits up to `timeoutMs` for the socket to become readable and reads one datagram.
std::optional<std::vector<uint8_t>> receiveOne(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0 || !(p.revents & POLLIN)) return std::nullopt;
  std::vector<uint8_t> buffer(kEchoReceiveSize);
  ssize_t n;
  do {
    n = ::recv(fd, buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

}  // namespace

uint16_t echoIdentifier() { return static_cast<uint16_t>(::getpid() & 0xFFFF); }

SocketHandle openIcmpSocket(IcmpSocketKind kind, IcmpSocketKind* kindUsed) {
  if (kind != IcmpSocketKind::Raw) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0 || kind == IcmpSocketKind::Datagram) {
      if (kindUsed) *kindUsed = IcmpSocketKind::Datagram;
      return fd;
    }
  }
  int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) passOnlyEchoReplies(fd);
  if (kindUsed) *kindUsed = IcmpSocketKind::Raw;
  return fd;
}

bool probeEcho(const std::string& target, IcmpSocketKind kind) {
  auto address = resolveIpv4(target);
  if (!address) return false;
  IcmpSocketKind used = kind;
  FdGuard fd(openIcmpSocket(kind, &used));
  if (fd.get() < 0) return false;
  if (used == IcmpSocketKind::Raw && !onlyFrom(fd.get(), *address)) return false;
  uint16_t identifier = echoIdentifier();
  if (!sendEcho(fd.get(), *address, probeMessage(identifier))) return false;
  // Like the system's echo service, the probe waits for its own reply for the whole timeout and
  // lets other hosts' traffic pass.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto datagram = receiveOne(fd.get(), static_cast<int>(left.count()));
    if (!datagram) return false;
    bool answered =
        used == IcmpSocketKind::Raw ? isEchoReplyFor(*datagram, identifier) : isDatagramEchoReply(*datagram);
    if (answered) return true;
  }
}

bool cycleEcho(const std::string& target, IcmpSocketKind kind) {
  auto address = resolveIpv4(target);
  if (!address) return false;
  IcmpSocketKind used = kind;
  FdGuard fd(openIcmpSocket(kind, &used));
  if (fd.get() < 0) return false;
  if (used == IcmpSocketKind::Raw && !onlyFrom(fd.get(), *address)) return false;
  uint16_t identifier = echoIdentifier();
  auto request = buildEchoRequest(identifier, tickCountMs());
  if (!sendEcho(fd.get(), *address, request)) return false;
  auto datagram = receiveOne(fd.get(), kEchoTimeoutMs);
  if (!datagram) return false;
  return used == IcmpSocketKind::Raw ? isEchoReplyFor(*datagram, identifier) : isDatagramEchoReply(*datagram);
}

}  // namespace platform
