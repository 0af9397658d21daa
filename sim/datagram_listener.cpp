/*
 * Reads one UDP socket on a thread of its own and passes each datagram, with its sender and the
 * address it was sent to, to the handler. start() turns on IP_PKTINFO so the kernel attaches each
 * datagram's destination, and receiveWithDestination pulls that address out of the control data.
 * The thread waits in 100 ms slices so a stop takes effect quickly. stop() joins the thread, stops
 * the reply scheduler and only then closes the socket the scheduler sends on.
 */
#include "sim/datagram_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

namespace sim {

namespace {

struct Received {
  size_t length = 0;
  platform::Endpoint from;
  uint32_t to = 0;
};

// One datagram with the address it was sent to; false when nothing usable arrived.
bool receiveWithDestination(platform::SocketHandle s, std::vector<uint8_t>& buffer, Received& got) {
  sockaddr_in from{};
  iovec data{buffer.data(), buffer.size()};
  // Room for exactly one in_pktinfo, aligned so that CMSG_FIRSTHDR can read a cmsghdr from it.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(s, &message, 0);
  } while (n < 0 && errno == EINTR);
  // A datagram larger than the buffer comes back flagged MSG_TRUNC and is dropped whole, so it is
  // never passed on cut short. An empty datagram is dropped too.
  if (n <= 0 || (message.msg_flags & MSG_TRUNC)) return false;
  got.length = static_cast<size_t>(n);
  got.from = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
  // Reset so that a datagram without a pktinfo record reports 0 instead of the previous datagram's
  // destination.
  got.to = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
      got.to = ntohl(reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c))->ipi_addr.s_addr);
  return true;
}

}  // namespace

void DatagramListener::start(platform::SocketHandle socket, size_t bufferSize, Handler handler) {
  socket_ = socket;
  scheduler_ = std::make_unique<ReplyScheduler>(socket_);
  stopping_ = false;
  int on = 1;
  ::setsockopt(socket_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);  // tells each datagram's destination
  thread_ = std::thread([this, bufferSize, handler = std::move(handler)] {
    std::vector<uint8_t> buffer(bufferSize);
    std::vector<platform::SocketHandle> ready;
    while (!stopping_) {
      platform::SocketHandle one[] = {socket_};
      if (platform::waitReadable(one, 100000, ready) <= 0) continue;  // a stop is seen within 100 ms
      Received r;
      if (!receiveWithDestination(socket_, buffer, r)) continue;
      handler(std::span<const uint8_t>(buffer.data(), r.length), r.from, r.to);
    }
  });
}

void DatagramListener::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  // Stopped only after the reader thread has joined and before the socket closes, since scheduled
  // replies still go out on that socket.
  if (scheduler_) scheduler_->stop();
  scheduler_.reset();
  platform::closeSocket(socket_);
  socket_ = platform::kInvalidSocket;
}

}  // namespace sim
