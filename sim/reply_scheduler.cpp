/*
 * Sends queued datagrams from one background thread, in order of due time and then of scheduling.
 * schedule pushes under the lock and wakes the thread; run waits for the earliest item, sends it
 * with sendFrom outside the lock and then runs its afterSend. stop ends the thread and leaves
 * queued items unsent.
 */
#include "sim/reply_scheduler.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace sim {

bool sendFrom(platform::SocketHandle s, uint32_t source, platform::Endpoint to, const std::vector<uint8_t>& data) {
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_addr.s_addr = htonl(to.address);
  dest.sin_port = htons(to.port);
  iovec iov{const_cast<uint8_t*>(data.data()), data.size()};
  // Room for one IP_PKTINFO control message, whose ipi_spec_dst picks the source address the
  // datagram goes out from.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg{};
  msg.msg_name = &dest;
  msg.msg_namelen = sizeof dest;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_spec_dst.s_addr = htonl(source);
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  // Retries transient errors up to 100 times, 200 µs apart, about 20 ms in all; any other error
  // fails at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::sendmsg(s, &msg, 0) >= 0) return true;
    if (errno != ENOBUFS && errno != EAGAIN && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // queue full: let it drain
  }
  return false;
}

// thread_ is declared last, so the thread starts only after the other members are initialised.
ReplyScheduler::ReplyScheduler(platform::SocketHandle socket) : socket_(socket), thread_([this] { run(); }) {}

ReplyScheduler::~ReplyScheduler() { stop(); }

void ReplyScheduler::schedule(std::chrono::steady_clock::time_point when, uint32_t source, platform::Endpoint to,
                              std::vector<uint8_t> data, std::function<void()> afterSend) {
  {
    std::lock_guard guard(lock_);
    items_.push(Item{when, seq_++, source, to, std::move(data), std::move(afterSend)});
  }
  wake_.notify_one();
}

void ReplyScheduler::stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ReplyScheduler::run() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    if (items_.empty()) {
      wake_.wait(guard);
      continue;
    }
    auto when = items_.top().when;
    if (std::chrono::steady_clock::now() < when) {
      // Wakes early when an item arrives, then checks the top again, which may now be an earlier
      // item.
      wake_.wait_until(guard, when);
      continue;
    }
    Item item = items_.top();
    items_.pop();
    // Unlocked while sending, so schedule is not blocked and afterSend may itself schedule.
    guard.unlock();
    sendFrom(socket_, item.source, item.to, item.data);
    if (item.afterSend) item.afterSend();
    guard.lock();
  }
}

}  // namespace sim
