// The reference for the discovery benchmark: sends the same Probe as Telvane through one socket
// per local address and only counts recognised replies, with no queues, messages or rows.
// Prints "replies=N last-reply-ms=T" (time from the last request sent to the last reply).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/local_addresses.h"
#include "platform/udp_socket.h"
#include "telvane/discovery/socket_list.h"
#include "telvane/discovery/wire_format.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const int waitMs = argc > 1 ? std::atoi(argv[1]) : 3000;
  namespace w = telvane::wire;
  std::vector<platform::SocketHandle> sockets;
  std::vector<uint32_t> addresses;
  for (uint32_t a : platform::localIpv4Addresses().value_or(std::vector<uint32_t>{})) {
    platform::SocketHandle s = platform::createUdpSocket();
    if (!platform::enableBroadcast(s) || !platform::bindSocket(s, a, 0)) {
      platform::closeSocket(s);
      continue;
    }
    platform::setReceiveBuffer(s, telvane::kDiscoveryReceiveBuffer);
    sockets.push_back(s);
    addresses.push_back(a);
  }
  auto probe = w::buildProbe();
  for (size_t i = 0; i < sockets.size(); ++i) {
    w::writeSenderAddress(probe, w::probe::kAddress, addresses[i]);
    platform::sendTo(sockets[i], probe, {w::kBroadcastAddress, w::kDiscoveryPort});
  }
  const auto sent = Clock::now();
  auto last = sent;
  long replies = 0;
  std::vector<uint8_t> buffer(w::probe_reply::kSize);
  const auto end = sent + std::chrono::milliseconds(waitMs);
  std::vector<platform::SocketHandle> ready;
  while (Clock::now() < end) {
    if (platform::waitReadable(sockets, 20000, ready) < 0) break;
    for (auto s : ready) {
      auto r = platform::receiveFrom(s, buffer);
      if (r.status == platform::ReceiveStatus::Ok &&
          w::recognizeReply(w::ReplyPath::Probe, std::span(buffer.data(), r.length))) {
        ++replies;
        last = Clock::now();
      }
    }
  }
  std::printf("replies=%ld last-reply-ms=%.1f\n", replies,
              std::chrono::duration<double, std::milli>(last - sent).count());
  return 0;
}
