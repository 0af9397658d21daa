/*
 * Sends ICMP echoes on Linux: resolves the target, opens a datagram or raw ICMP socket, sends one
 * request and waits for a reply. probeEcho and cycleEcho share that path but differ in message and
 * patience. The probe sends the 20-byte "Data Buffer" message and keeps reading until its own
 * reply arrives or 1000 ms pass. The cycle sends the 44-byte timestamped request and judges only
 * the first datagram. How a reply is matched depends on the socket kind actually opened, which
 * openIcmpSocket reports back, and FdGuard closes the socket on every return path.
 */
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
#include "platform/name_resolution.h"
#include "platform/socket_address.h"

namespace platform {

namespace {

// Offsets within the ICMP message; the timestamp and data offsets apply only to the 44-byte
// request.
constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kTypeOffset = 0;
constexpr size_t kChecksumOffset = 2;
constexpr size_t kIdentifierOffset = 4;
constexpr size_t kSequenceOffset = 6;
constexpr size_t kTimestampOffset = 8;
constexpr size_t kDataOffset = 12;

// Fixed little-endian byte order whatever the host's: putLe16(p, 0x1234) writes 0x34 then 0x12.
void putLe16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t getLe16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

void putLe32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

// Owns one descriptor. Copying is deleted so the descriptor is closed exactly once, and a negative
// one from a failed socket call is never closed.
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
  // Each set bit drops that ICMP type; every bit except type 0 is set, so only echo replies get
  // through.
  icmp_filter filter{};
  filter.data = ~(1U << ICMP_ECHOREPLY);
  ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

bool sendEcho(int fd, uint32_t address, std::span<const uint8_t> message) {
  // ICMP has no ports, so the port field stays 0.
  sockaddr_in to = detail::toSockaddr(address, 0);
  ssize_t n;
  // The send is retried only when a signal interrupts it; a partial send counts as failure.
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
  // A timeout (0), an error, or an event other than readable all end the wait with nothing.
  if (ready <= 0 || !(p.revents & POLLIN)) return std::nullopt;
  // recv cuts a datagram longer than 1024 bytes to that size; the type and identifier checks need
  // only its start.
  std::vector<uint8_t> buffer(kEchoReceiveSize);
  ssize_t n;
  do {
    n = ::recv(fd, buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

// A datagram socket gets the ICMP message without the IP header, already matched to the socket's
// own identifier by the kernel.
bool isDatagramEchoReply(std::span<const uint8_t> message) {
  return message.size() >= kIcmpHeaderSize && message[kTypeOffset] == kIcmpEchoReply;
}

// The message is the 8-byte header with sequence 0 plus the 12 payload bytes, 20 bytes in all. The
// checksum is computed while its own field is still zero, then stored in memory order as
// internetChecksum expects.
std::vector<uint8_t> probeMessage(uint16_t identifier) {
  std::vector<uint8_t> m(kIcmpHeaderSize + kProbeDataSize, 0);
  m[kTypeOffset] = kIcmpEchoRequest;
  putLe16(&m[kIdentifierOffset], identifier);
  std::memcpy(&m[kIcmpHeaderSize], kProbeData, kProbeDataSize);
  uint16_t sum = internetChecksum(m);
  std::memcpy(&m[kChecksumOffset], &sum, sizeof sum);
  return m;
}

}  // namespace

// Worked example on a little-endian host: bytes 01 02 03 give the words 0x0201 and 0x0003, sum
// 0x0204 and result 0xFDFB; stored by memcpy, this reads FB FD.
uint16_t internetChecksum(std::span<const uint8_t> bytes) {
  // 64 bits hold the sum of any buffer without losing a carry; 32 bits would from 128 KiB on.
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    uint16_t word;
    std::memcpy(&word, &bytes[i], sizeof word);
    sum += word;
  }
  if (i < bytes.size()) {
    uint8_t last[2] = {bytes[i], 0};
    uint16_t word;
    std::memcpy(&word, last, sizeof word);
    sum += word;
  }
  while (sum >> 16) sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

std::array<uint8_t, kEchoRequestSize> buildEchoRequest(uint16_t identifier, uint32_t timestampMs) {
  std::array<uint8_t, kEchoRequestSize> m{};
  m[kTypeOffset] = kIcmpEchoRequest;
  putLe16(&m[kIdentifierOffset], identifier);
  putLe16(&m[kSequenceOffset], 0);
  // The timestamp goes at offset 8 and the 32 data bytes at 12..43, so the message fills exactly
  // 44 bytes.
  putLe32(&m[kTimestampOffset], timestampMs);
  std::memset(&m[kDataOffset], kEchoDataByte, kEchoDataSize);
  uint16_t sum = internetChecksum(m);
  std::memcpy(&m[kChecksumOffset], &sum, sizeof sum);
  return m;
}

bool isEchoReplyFor(std::span<const uint8_t> ipDatagram, uint16_t identifier) {
  if (ipDatagram.empty()) return false;
  // The low nibble counts 32-bit words: 0x45 gives a 20-byte header, which puts the ICMP type at
  // byte 20 and the identifier at bytes 24..25.
  size_t headerLength = 4u * (ipDatagram[0] & 0x0F);
  if (ipDatagram.size() < headerLength + kIcmpHeaderSize) return false;
  if (ipDatagram[headerLength + kTypeOffset] != kIcmpEchoReply) return false;
  // Read little-endian as putLe16 wrote it; the reply echoes the request's identifier bytes, so
  // the comparison holds on any host.
  return getLe16(&ipDatagram[headerLength + kIdentifierOffset]) == identifier;
}

// Example: process id 70000 gives 70000 - 65536 = 4464.
uint16_t echoIdentifier() { return static_cast<uint16_t>(::getpid() & 0xFFFF); }

int openIcmpSocket(IcmpSocketKind kind, IcmpSocketKind* kindUsed) {
  // Automatic and Datagram both try the unprivileged socket first. Datagram returns that result
  // even when it failed, so only Automatic falls through to the raw socket.
  if (kind != IcmpSocketKind::Raw) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0 || kind == IcmpSocketKind::Datagram) {
      if (kindUsed) *kindUsed = IcmpSocketKind::Datagram;
      return fd;
    }
  }
  int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  // Only the raw socket gets the filter; a datagram socket already receives just its own replies.
  if (fd >= 0) passOnlyEchoReplies(fd);
  if (kindUsed) *kindUsed = IcmpSocketKind::Raw;
  return fd;
}

bool probeEcho(const std::string& target, IcmpSocketKind kind) {
  auto address = resolveIpv4(target);
  if (!address) return false;
  // used starts as the requested kind and is overwritten with the kind actually opened, which
  // decides how replies are matched below.
  IcmpSocketKind used = kind;
  FdGuard fd(openIcmpSocket(kind, &used));
  if (fd.get() < 0) return false;
  uint16_t identifier = echoIdentifier();
  if (!sendEcho(fd.get(), *address, probeMessage(identifier))) return false;
  // Like the system's echo service, the probe waits for its own reply for the whole timeout and
  // lets other hosts' traffic pass.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
  while (true) {
    // The remaining time is recomputed each round, so unrelated datagrams shorten the next wait
    // instead of restarting the full second.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto datagram = receiveOne(fd.get(), static_cast<int>(left.count()));
    // A receive timeout or error ends the probe as unanswered.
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
  uint16_t identifier = echoIdentifier();
  // The timestamp is the wrapping millisecond tick; nothing here reads it back.
  auto request = buildEchoRequest(identifier, tickCountMs());
  if (!sendEcho(fd.get(), *address, request)) return false;
  auto datagram = receiveOne(fd.get(), kEchoTimeoutMs);
  if (!datagram) return false;
  // Unlike probeEcho, any other first datagram, even another host's reply, makes the result false.
  return used == IcmpSocketKind::Raw ? isEchoReplyFor(*datagram, identifier) : isDatagramEchoReply(*datagram);
}

}  // namespace platform
