/*
 * Runs the POSIX side of the device link. connect starts a non-blocking connect, then polls for it
 * in 50 ms slices and checks the stop flag between slices. Sends are serialised by sendLock_ and
 * push bytes without blocking, polling while the socket buffer is full until a deadline. A receive
 * polls once for the caller's wait, then reads without blocking. shutdown only reads socket_, so
 * another thread can wake a receive, while close takes the send lock before it swaps the handle
 * out.
 */
#include "outside/devlink/device_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/ipv4.h"

namespace devlink {

namespace {

// Length of each poll or sleep slice, which bounds how long a stop request waits to be noticed.
constexpr int kSliceMs = 50;
using Clock = std::chrono::steady_clock;

// Waits for a started connect in slices so that a stop request ends it quickly.
platform::ConnectStatus finishConnect(platform::SocketHandle s, Clock::time_point deadline,
                                      const std::atomic<bool>& stop) {
  // Each pass polls for at most kSliceMs, so a 1000 ms deadline allows about 20 slices before
  // TimedOut, unless the socket turns writable or stop is set first.
  while (!stop && Clock::now() < deadline) {
    pollfd p{s, POLLOUT, 0};
    int n = ::poll(&p, 1, kSliceMs);
    // EINTR falls through to the n <= 0 case and simply retries the slice.
    if (n < 0 && errno != EINTR) return platform::ConnectStatus::Failed;
    if (n <= 0) continue;
    int error = 0;
    socklen_t len = sizeof error;
    // Writable alone does not mean connected: SO_ERROR holds the connect's outcome, so a refused
    // connect reports Failed here.
    bool ok = ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    return ok ? platform::ConnectStatus::Connected : platform::ConnectStatus::Failed;
  }
  return platform::ConnectStatus::TimedOut;
}

}  // namespace

bool DeviceLink::connect(uint32_t address, uint16_t port, int waitMs, int attempts, const std::atomic<bool>& stop) {
  // Any previous socket is closed first, so a failed connect leaves the link disconnected.
  close();
  if (attempts < 1) attempts = 1;
  for (int attempt = 0; attempt < attempts && !stop; ++attempt) {
    platform::SocketHandle s = platform::createTcpSocket();
    // Failing to create a socket ends all remaining attempts at once.
    if (s == platform::kInvalidSocket) return false;
    // Each attempt gets its own full waitMs, measured from just before its connect starts.
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    // A zero wait only starts the connect; TimedOut here means it is still in progress, and
    // finishConnect goes on polling it.
    platform::ConnectStatus status = platform::connectNonBlocking(s, {address, port}, 0);
    if (status == platform::ConnectStatus::TimedOut) status = finishConnect(s, deadline, stop);
    // A connect that succeeds just as stop is set is still dropped.
    if (status == platform::ConnectStatus::Connected && !stop) {
      int one = 1;
      ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
      // socket_ is set only after keep-alive is on, so other threads see the handle only once it
      // is connected.
      socket_ = s;
      return true;
    }
    platform::closeSocket(s);
    // A refused attempt is repeated only once its wait is over, as for a device that is slow.
    while (status == platform::ConnectStatus::Failed && attempt + 1 < attempts && !stop && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
  }
  return false;
}

bool DeviceLink::send(std::span<const uint8_t> bytes, int sendWaitMs) {
  std::lock_guard guard(sendLock_);
  // socket_ is read under the lock, so a close() waiting for that lock cannot swap the handle
  // during this send.
  return sendLocked(socket_, bytes, sendWaitMs);
}

bool DeviceLink::sendUnlessBusy(std::span<const uint8_t> bytes, int sendWaitMs) {
  std::unique_lock guard(sendLock_, std::try_to_lock);
  // A busy link counts as success, so the caller treats the skipped send as done.
  if (!guard.owns_lock()) return true;
  return sendLocked(socket_, bytes, sendWaitMs);
}

bool DeviceLink::sendLocked(platform::SocketHandle s, std::span<const uint8_t> bytes, int sendWaitMs) {
  if (s == platform::kInvalidSocket) return false;
  size_t sent = 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(sendWaitMs);
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a broken pipe into an error instead of a signal, and MSG_DONTWAIT keeps
    // the call from blocking so that the deadline holds.
    ssize_t n = ::send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full send buffer waits at most one slice and then retries; once the deadline has passed,
    // the same condition fails the send.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < deadline) {
      pollfd p{s, POLLOUT, 0};
      ::poll(&p, 1, kSliceMs);
      continue;
    }
    // Any other error, or a send of zero bytes, fails, and part of the data may already have gone
    // out.
    return false;
  }
  return true;
}

long DeviceLink::receive(std::span<uint8_t> buffer, int waitMs) {
  // A local copy gives poll and recv the same handle.
  platform::SocketHandle s = socket_;
  if (s == platform::kInvalidSocket) return kError;
  pollfd p{s, POLLIN, 0};
  int n = ::poll(&p, 1, waitMs);
  if (n == 0) return kTimedOut;
  // An interrupted wait is reported as a timeout, so the caller just tries again.
  if (n < 0) return errno == EINTR ? kTimedOut : kError;
  ssize_t got = ::recv(s, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (got < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kTimedOut : kError;
  // recv returns 0 only when the peer has closed its side, which maps to kClosed.
  return got == 0 ? kClosed : static_cast<long>(got);
}

void DeviceLink::shutdown() {
  platform::SocketHandle s = socket_;
  if (s != platform::kInvalidSocket) ::shutdown(s, SHUT_RDWR);
}

void DeviceLink::close() {
  std::lock_guard guard(sendLock_);
  // exchange empties socket_ and hands back the old handle in one step, so a second close() gets
  // kInvalidSocket instead of the handle again.
  platform::closeSocket(socket_.exchange(platform::kInvalidSocket));
}

bool resolveIpv4(const std::string& text, uint32_t& address) {
  if (auto a = platform::parseIpv4(text)) {
    address = *a;
    return true;
  }
  // An empty name is refused before any lookup.
  if (text.empty()) return false;
  addrinfo hints{};
  // Only IPv4 stream results are asked for, so ai_addr can be read as a sockaddr_in.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  // Only the first result is used, and ntohl puts its first octet in the most significant byte.
  address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return true;
}

}  // namespace devlink
