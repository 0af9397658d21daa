#pragma once
// ICMP echo (ping) to one IPv4 address, for following a device through its reboot.
//
// Two socket kinds carry an echo. An ICMP datagram socket needs no privilege where the system
// allows it (net.ipv4.ping_group_range covers the caller's group); the kernel then sets the
// identifier and hands back only the replies to that socket. A raw ICMP socket needs root or
// CAP_NET_RAW; it sees every ICMP datagram that reaches the host, so its replies are matched
// here on the identifier the request carried.
//
// On Windows the system's ICMP echo service (IP Helper) plays the datagram socket's part: it needs
// no privilege and hands back only the replies to its own request. Raw sockets need an
// administrator there too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/udp_socket.h"

namespace platform {

enum class IcmpSocketKind {
  Automatic,  // datagram socket where allowed, raw socket otherwise
  Datagram,
  Raw,
};

inline constexpr size_t kEchoRequestSize = 44;
inline constexpr size_t kEchoDataSize = 32;
inline constexpr uint8_t kEchoDataByte = 0x45;
inline constexpr uint8_t kIcmpEchoRequest = 8;
inline constexpr uint8_t kIcmpEchoReply = 0;
// The probe's payload: the text "Data Buffer" with its terminating zero.
inline constexpr char kProbeData[] = "Data Buffer";
inline constexpr size_t kProbeDataSize = sizeof kProbeData;  // 12
inline constexpr int kProbeTimeoutMs = 1000;
inline constexpr int kEchoTimeoutMs = 1000;
inline constexpr size_t kEchoReceiveSize = 1024;

// Internet checksum (RFC 1071): the one's complement of the one's complement sum of the 16-bit
// words, carries folded back twice. Words are taken in memory order, so the result can be stored
// as it is. An odd last byte counts as a word padded with zero.
uint16_t internetChecksum(std::span<const uint8_t> bytes);

// The 44-byte echo request: type 8, code 0, checksum, identifier and timestamp least significant
// byte first, sequence 0, then 32 bytes of 0x45.
std::array<uint8_t, kEchoRequestSize> buildEchoRequest(uint16_t identifier, uint32_t timestampMs);

// Whether a datagram read from a raw ICMP socket is the echo reply to `identifier`: the ICMP part
// starts after the IPv4 header, whose length (options included) the first byte gives.
bool isEchoReplyFor(std::span<const uint8_t> ipDatagram, uint16_t identifier);

// The identifier our raw echo requests carry: the low 16 bits of the process id.
uint16_t echoIdentifier();

// Opens an ICMP socket of the asked kind; kInvalidSocket when the system refuses it. `kindUsed`
// tells which kind was opened. (Windows has no datagram kind: the echo service stands for it.)
SocketHandle openIcmpSocket(IcmpSocketKind kind, IcmpSocketKind* kindUsed = nullptr);

// One probe: "Data Buffer" to the target, answered when any reply comes within 1000 ms. `target`
// is a dotted address or a host name (first IPv4 address). Failures to resolve or to open a
// socket count as not answered.
bool probeEcho(const std::string& target, IcmpSocketKind kind = IcmpSocketKind::Automatic);

// One echo of the 44-byte request: answered when the first datagram that arrives within one
// second is the echo reply to it. Only that one datagram is examined.
bool cycleEcho(const std::string& target, IcmpSocketKind kind = IcmpSocketKind::Automatic);

}  // namespace platform
