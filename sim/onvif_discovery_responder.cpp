/*
 * Listens for WS-Discovery Probes on the multicast group and answers each wanted Probe with one
 * ProbeMatches per matching ONVIF device, sent from that device's address. start opens the socket,
 * joins the group and hands each datagram to answer through the listener. answer reads the fleet
 * under its shared lock and queues replies on the listener's scheduler instead of sending them
 * directly, so each device's delay and copy count apply.
 */
#include "sim/onvif_discovery_responder.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "outside/miravon/probe_message.h"
#include "platform/ipv4.h"
#include "sim/onvif_device_service.h"

namespace sim {

bool OnvifDiscoveryResponder::start(Fleet& fleet) {
  fleet_ = &fleet;
  if (std::none_of(fleet.devices.begin(), fleet.devices.end(), [](const SimDevice& d) { return d.onvif; }))
    return true;  // nobody to answer for: stay off the group
  platform::SocketHandle s = platform::createUdpSocket();
  int one = 1;
  if (s == platform::kInvalidSocket || ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      !platform::bindSocket(s, 0, miravon::kDiscoveryPort)) {
    platform::closeSocket(s);
    std::fprintf(stderr, "telvane-devsim: cannot listen on UDP port %u for WS-Discovery\n", miravon::kDiscoveryPort);
    return false;
  }
  ip_mreqn join{};
  join.imr_multiaddr.s_addr = htonl(*platform::parseIpv4(miravon::kDiscoveryAddress));
  // Interface index 0 lets the kernel choose the interface for the membership.
  join.imr_ifindex = fleet.interfaceName.empty() ? 0 : static_cast<int>(::if_nametoindex(fleet.interfaceName.c_str()));
  if (::setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
    std::fprintf(stderr, "telvane-devsim: cannot join %s on %s\n", miravon::kDiscoveryAddress,
                 fleet.interfaceName.empty() ? "the default interface" : fleet.interfaceName.c_str());
    platform::closeSocket(s);
    return false;
  }
  platform::setReceiveBuffer(s, 1 << 20);
  listener_.start(s, 65536, [this](std::span<const uint8_t> datagram, platform::Endpoint from, uint32_t to) {
    answer(std::string_view(reinterpret_cast<const char*>(datagram.data()), datagram.size()), from, to);
  });
  return true;
}

void OnvifDiscoveryResponder::stop() { listener_.stop(); }

void OnvifDiscoveryResponder::answer(std::string_view request, platform::Endpoint from, uint32_t to) {
  std::string messageId;
  // Datagrams that parse as ProbeMatches are dropped first, so replies from other devices on the
  // group are neither logged nor answered; every other Probe is logged below, wanted or not.
  if (!miravon::parseProbeMatches(request).empty()) return;  // another device's answer
  bool wanted = probeWantsDevice(request, messageId);
  emitEvent("onvif-probe from=" + platform::formatIpv4(from.address) + ":" + std::to_string(from.port) +
            " wanted=" + (wanted ? "1" : "0") + " to=" + platform::formatIpv4(to));
  if (!wanted) return;
  auto now = std::chrono::steady_clock::now();
  std::shared_lock guard(*fleet_->lock);
  // A Probe sent to one device's address (a unicast search across a router) is that device's
  // alone to answer; a multicast one every device's.
  const bool unicast = isDeviceAddress(*fleet_, to);
  for (const SimDevice& d : fleet_->devices) {
    if (!d.onvif || (unicast && d.address != to)) continue;
    std::string text = buildProbeMatches(d, messageId);
    std::vector<uint8_t> data(text.begin(), text.end());
    // Real devices wait a random time before answering a multicast Probe; the simulator's delay
    // and jitter settings play that part.
    int delay = d.misbehave.delayMs;
    // Example: delayMs 50 and jitterMs 20 give a delay from 50 to 70 ms, drawn from random_, whose
    // seed is fixed.
    if (d.misbehave.jitterMs > 0) delay += std::uniform_int_distribution<int>(0, d.misbehave.jitterMs)(random_);
    // All copies, at least one even when onvifCopies is zero or negative, are scheduled for the
    // same instant, from the device's address to the Probe's sender.
    for (int c = 0; c < std::max(1, d.onvifCopies); ++c)
      listener_.scheduler().schedule(now + std::chrono::milliseconds(delay), d.address, from, data);
  }
}

}  // namespace sim
