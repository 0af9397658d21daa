/*
 * Answers discovery requests on the discovery port for the whole fleet and hands every other
 * datagram to the change-command handler. The listener thread calls answer(), which sorts a
 * request by its header text and type byte and picks the devices that reply. For each of them it
 * builds the reply image from the device's settings and distorts it as the device's misbehaviour
 * asks. It then schedules the reply after a delay, to be sent from the device's own address. The
 * build functions write into zero-filled buffers of the wire format's fixed sizes.
 */
#include "sim/discovery_responder.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <mutex>

#include "platform/ipv4.h"
#include "sim/change_command_handler.h"
#include "telvane/discovery/wire_format.h"

namespace sim {

namespace w = telvane::wire;

std::vector<uint8_t> buildOldReply(const SimDevice& d) {
  namespace r = w::old_reply;
  std::vector<uint8_t> b(r::kSize, 0);
  w::writeHeader(b, w::kOldHeader, w::kTypeReply);
  w::writeText(b, r::kKind, d.kind);
  // Here the MAC goes in as six raw bytes, while buildParamReply writes it as text.
  std::copy(d.mac.begin(), d.mac.end(), b.begin() + r::kMac.offset);
  w::writeText(b, r::kMask, platform::formatIpv4(d.mask));
  w::writeText(b, r::kIp, platform::formatIpv4(d.address));
  w::writeText(b, r::kName, d.name);
  w::writeU32BigEndian(b, r::kHttpPort, d.httpPort);
  w::writeU32BigEndian(b, r::kRtspPort, d.rtspPort);
  b[r::kChannels] = d.channels;
  return b;
}

std::vector<uint8_t> buildProbeReply(const SimDevice& d) {
  namespace r = w::probe_reply;
  std::vector<uint8_t> b(r::kSize, 0);
  w::writeHeader(b, w::kNewHeader, w::kTypeReply);
  w::writeText(b, r::kKind, d.kind);
  std::copy(d.mac.begin(), d.mac.end(), b.begin() + r::kMac.offset);
  w::writeText(b, r::kIp, platform::formatIpv4(d.address));
  w::writeText(b, r::kMask, platform::formatIpv4(d.mask));
  w::writeText(b, r::kGateway, platform::formatIpv4(d.gateway));
  w::writeText(b, r::kDns, platform::formatIpv4(d.dns));
  w::writeText(b, r::kName, d.name);
  w::writeText(b, r::kFirmware, d.firmware);
  w::writeI32LittleEndian(b, r::kType, d.type);
  w::writeU32BigEndian(b, r::kHttpPort, d.httpPort);
  w::writeU32BigEndian(b, r::kRtspPort, d.rtspPort);
  b[r::kDhcp] = d.dhcp ? 1 : 0;
  b[r::kChannels] = d.channels;
  return b;
}

std::vector<uint8_t> buildParamReply(const SimDevice& d) {
  namespace r = w::param_reply;
  std::vector<uint8_t> b(r::kSize, 0);
  w::writeHeader(b, w::kNewHeader, w::kTypeParamReply);
  b[r::kDhcp] = d.dhcp ? 1 : 0;
  w::writeText(b, r::kIp, platform::formatIpv4(d.address));
  w::writeText(b, r::kMask, platform::formatIpv4(d.mask));
  w::writeText(b, r::kGateway, platform::formatIpv4(d.gateway));
  w::writeText(b, r::kDns, platform::formatIpv4(d.dns));
  w::writeText(b, r::kMac, d.paramMacText());
  w::writeText(b, r::kName, d.name);
  w::writeU32BigEndian(b, r::kHttpPort, d.httpPort);
  w::writeU32BigEndian(b, r::kRtspPort, d.rtspPort);
  b[r::kChannels] = d.channels;
  w::writeI32LittleEndian(b, r::kType, d.type);
  w::writeText(b, r::kKind, d.kind);
  w::writeText(b, r::kFirmware, d.firmware);
  return b;
}

bool DiscoveryResponder::start(Fleet& fleet) {
  fleet_ = &fleet;
  platform::SocketHandle s = platform::createUdpSocket();
  int one = 1;
  // SO_REUSEADDR lets several simulator processes bind the same port. IP_PKTINFO supplies the
  // destination address that decides between a unicast and a broadcast answer.
  if (s == platform::kInvalidSocket || !platform::enableBroadcast(s) ||
      ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::setsockopt(s, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) != 0 ||
      !platform::bindSocket(s, 0, w::kDiscoveryPort)) {
    platform::closeSocket(s);
    std::fprintf(stderr, "telvane-devsim: cannot listen on UDP port %u\n", w::kDiscoveryPort);
    return false;
  }
  // Gives the socket a 4 MiB receive buffer for requests that arrive while earlier ones are being
  // answered.
  platform::setReceiveBuffer(s, 4 << 20);
  // Datagrams longer than 2048 bytes are dropped by the listener as truncated.
  listener_.start(s, 2048, [this](std::span<const uint8_t> datagram, platform::Endpoint from, uint32_t to) {
    answer(datagram.data(), datagram.size(), from, to);
  });
  return true;
}

void DiscoveryResponder::stop() { listener_.stop(); }

std::vector<uint8_t> DiscoveryResponder::shape(std::vector<uint8_t> reply, const Misbehaviour& m) const {
  // wrongHeader overwrites one header byte, and wrongType puts the probe's type in place of the
  // reply type.
  if (m.wrongHeader) reply[w::kHeaderZeroOffset] = '.';
  if (m.wrongType) reply[w::kTypeOffset] = w::kTypeProbe;
  // shortLength only ever shrinks the reply and oversizeLength only ever grows it, padding with
  // zeros. A value that would not change the size in its own direction leaves the reply as it is.
  if (m.shortLength > 0 && static_cast<size_t>(m.shortLength) < reply.size())
    reply.resize(static_cast<size_t>(m.shortLength));
  if (m.oversizeLength > 0 && static_cast<size_t>(m.oversizeLength) > reply.size())
    reply.resize(static_cast<size_t>(m.oversizeLength), 0);
  return reply;
}

void DiscoveryResponder::answer(const uint8_t* request, size_t length, platform::Endpoint from, uint32_t to) {
  // Too short to hold the type byte, so the request is ignored without any event.
  if (length <= w::kTypeOffset) return;
  std::span<const uint8_t> req(request, length);
  std::string_view header = w::readText(req, 0);
  uint8_t type = request[w::kTypeOffset];
  enum class Kind { Old, Probe, Param } kind;
  std::string_view senderField;
  if (header == w::kOldHeader && type == w::kTypeProbe) {
    kind = Kind::Old;
    senderField = w::readText(req, w::old_probe::kAddress.offset);
  } else if (header == w::kNewHeader && type == w::kTypeProbe) {
    kind = Kind::Probe;
    senderField = w::readText(req, w::probe::kAddress.offset);
  } else if (header == w::kNewHeader && type == w::kTypeParamQuery) {
    kind = Kind::Param;
  } else {
    // Change commands move a device; replies of other devices are not ours to answer.
    handleChangeCommand(*fleet_, listener_.scheduler(), random_, req, from);
    return;
  }
  static const char* const names[] = {"old-probe", "probe", "param-query"};
  emitEvent(std::string("discovery-request kind=") + names[static_cast<int>(kind)] + " length=" +
            std::to_string(length) + " from=" + platform::formatIpv4(from.address) + ":" + std::to_string(from.port) +
            " to=" + platform::formatIpv4(to) + " sender-field=" + std::string(senderField));

  auto now = std::chrono::steady_clock::now();
  // Devices are only read in this loop, and the shared lock is held through scheduling so the
  // fleet cannot change partway through.
  std::shared_lock guard(*fleet_->lock);
  // Any destination that is not some device's own address counts as a broadcast, so every device
  // considers answering.
  const bool unicast = isDeviceAddress(*fleet_, to);
  for (const SimDevice& d : fleet_->devices) {
    if (unicast && d.address != to) continue;
    bool answers = (kind == Kind::Old && d.answersOld) || (kind == Kind::Probe && d.answersProbe) ||
                   (kind == Kind::Param && d.answersParam);
    if (!answers) continue;
    std::vector<uint8_t> reply = kind == Kind::Old     ? buildOldReply(d)
                                 : kind == Kind::Probe ? buildProbeReply(d)
                                                       : buildParamReply(d);
    reply = shape(std::move(reply), d.misbehave);
    int delay = d.misbehave.delayMs;
    // Jitter is drawn once per device, so all of its copies share one delay. For example, delayMs
    // 50 and jitterMs 20 give 50 to 70 ms.
    if (d.misbehave.jitterMs > 0) delay += std::uniform_int_distribution<int>(0, d.misbehave.jitterMs)(random_);
    // A copies value of 0 or below still sends one reply.
    for (int c = 0; c < std::max(1, d.misbehave.copies); ++c)
      listener_.scheduler().schedule(now + std::chrono::milliseconds(delay), d.address, from, reply);
  }
}

}  // namespace sim
