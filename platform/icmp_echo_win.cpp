// ICMP echo on Windows: the datagram kind goes through the system's ICMP echo service, the raw kind
// through a raw socket (administrator only).
// clang-format off
#include "platform/socket_address.h"
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <cstring>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/icmp_echo.h"
#include "platform/icmp_layout.h"
#include "platform/name_resolution.h"

namespace platform {

namespace {

class SocketCloser {
 public:
  explicit SocketCloser(SocketHandle s) : s_(s) {}
  ~SocketCloser() { closeSocket(s_); }
  SocketCloser(const SocketCloser&) = delete;
  SocketCloser& operator=(const SocketCloser&) = delete;
  SocketHandle get() const { return s_; }

 private:
  SocketHandle s_;
};

// One echo through the service: true when the reply to it came back within `timeoutMs`. The
// service builds the ICMP header itself (identifier and sequence of its own) and matches the
// reply; it only takes the payload.
bool serviceEcho(uint32_t address, std::span<const uint8_t> payload, int timeoutMs) {
  HANDLE icmp = ::IcmpCreateFile();
  if (icmp == INVALID_HANDLE_VALUE) return false;
  // Room for one reply with the echoed payload, an ICMP error's eight extra bytes and the status
  // block the service asks to be counted in.
  std::vector<uint8_t> reply(sizeof(ICMP_ECHO_REPLY) + payload.size() + 8 + 16);
  DWORD replies =
      ::IcmpSendEcho(icmp, htonl(address), const_cast<uint8_t*>(payload.data()), static_cast<WORD>(payload.size()),
                     nullptr, reply.data(), static_cast<DWORD>(reply.size()), static_cast<DWORD>(timeoutMs));
  ::IcmpCloseHandle(icmp);
  if (replies == 0) return false;
  ICMP_ECHO_REPLY first{};
  std::memcpy(&first, reply.data(), sizeof first);
  return first.Status == IP_SUCCESS;
}

bool sendRaw(SocketHandle s, uint32_t address, std::span<const uint8_t> message) {
  sockaddr_in to = detail::toSockaddr(address, 0);
  int n = ::sendto(s, reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size()), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n == static_cast<int>(message.size());
}

// Waits up to `timeoutMs` for the socket to become readable and reads one datagram.
std::optional<std::vector<uint8_t>> receiveOne(SocketHandle s, int timeoutMs) {
  std::vector<SocketHandle> ready;
  const SocketHandle sockets[] = {s};
  if (waitReadable(sockets, timeoutMs * 1000, ready) <= 0) return std::nullopt;
  std::vector<uint8_t> buffer(kEchoReceiveSize);
  int n = ::recv(s, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
  if (n == SOCKET_ERROR) return std::nullopt;
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

bool useService(IcmpSocketKind kind) { return kind != IcmpSocketKind::Raw; }

}  // namespace

uint16_t echoIdentifier() { return static_cast<uint16_t>(::GetCurrentProcessId() & 0xFFFF); }

SocketHandle openIcmpSocket(IcmpSocketKind kind, IcmpSocketKind* kindUsed) {
  if (kindUsed) *kindUsed = IcmpSocketKind::Raw;
  if (kind == IcmpSocketKind::Datagram || !detail::startSockets()) return kInvalidSocket;
  SOCKET s =
      ::WSASocketW(AF_INET, SOCK_RAW, IPPROTO_ICMP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

bool probeEcho(const std::string& target, IcmpSocketKind kind) {
  auto address = resolveIpv4(target);
  if (!address) return false;
  if (useService(kind))
    return serviceEcho(*address, {reinterpret_cast<const uint8_t*>(kProbeData), kProbeDataSize}, kProbeTimeoutMs);
  SocketCloser s(openIcmpSocket(kind));
  if (s.get() == kInvalidSocket) return false;
  uint16_t identifier = echoIdentifier();
  if (!sendRaw(s.get(), *address, detail::probeMessage(identifier))) return false;
  // Like the echo service, the probe waits for its own reply for the whole timeout and lets other
  // hosts' traffic pass.
  const uint32_t start = tickCountMs();
  while (true) {
    const int left = kProbeTimeoutMs - static_cast<int>(tickCountMs() - start);
    if (left <= 0) return false;
    auto datagram = receiveOne(s.get(), left);
    if (!datagram) return false;
    if (isEchoReplyFor(*datagram, identifier)) return true;
  }
}

bool cycleEcho(const std::string& target, IcmpSocketKind kind) {
  auto address = resolveIpv4(target);
  if (!address) return false;
  uint16_t identifier = echoIdentifier();
  auto request = buildEchoRequest(identifier, tickCountMs());
  if (useService(kind)) {
    std::span<const uint8_t> payload(request.data() + detail::kTimestampOffset,
                                     request.size() - detail::kTimestampOffset);
    return serviceEcho(*address, payload, kEchoTimeoutMs);
  }
  SocketCloser s(openIcmpSocket(kind));
  if (s.get() == kInvalidSocket) return false;
  if (!sendRaw(s.get(), *address, request)) return false;
  auto datagram = receiveOne(s.get(), kEchoTimeoutMs);
  if (!datagram) return false;
  return isEchoReplyFor(*datagram, identifier);
}

}  // namespace platform
