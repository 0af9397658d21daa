// The device link over Winsock. The socket stays in the non-blocking mode the connect leaves it
// in, so sends and receives never block; waits go through WSAPoll in short slices.
// clang-format off
#include <winsock2.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <thread>

#include "outside/devlink/device_link.h"
#include "platform/ipv4.h"
#include "platform/name_resolution.h"

namespace devlink {

namespace {

constexpr int kSliceMs = 50;
using Clock = std::chrono::steady_clock;

// One wait for `events` on the socket; the WSAPoll result.
int pollOne(platform::SocketHandle s, short events, int waitMs) {
  WSAPOLLFD p{static_cast<SOCKET>(s), events, 0};
  return ::WSAPoll(&p, 1, waitMs);
}

// Waits for a started connect in slices so that a stop request ends it quickly.
platform::ConnectStatus finishConnect(platform::SocketHandle s, Clock::time_point deadline,
                                      const std::atomic<bool>& stop) {
  while (!stop && Clock::now() < deadline) {
    WSAPOLLFD p{static_cast<SOCKET>(s), POLLWRNORM, 0};
    int n = ::WSAPoll(&p, 1, kSliceMs);
    if (n == SOCKET_ERROR) return platform::ConnectStatus::Failed;
    if (n == 0) continue;
    // A refused attempt shows as an error or hang-up event rather than as writable.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return platform::ConnectStatus::Failed;
    int error = 0;
    int len = sizeof error;
    bool ok = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) == 0 && error == 0;
    return ok ? platform::ConnectStatus::Connected : platform::ConnectStatus::Failed;
  }
  return platform::ConnectStatus::TimedOut;
}

}  // namespace

bool DeviceLink::connect(uint32_t address, uint16_t port, int waitMs, int attempts, const std::atomic<bool>& stop) {
  close();
  if (attempts < 1) attempts = 1;
  for (int attempt = 0; attempt < attempts && !stop; ++attempt) {
    platform::SocketHandle s = platform::createTcpSocket();
    if (s == platform::kInvalidSocket) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    platform::ConnectStatus status = platform::connectNonBlocking(s, {address, port}, 0);
    if (status == platform::ConnectStatus::TimedOut) status = finishConnect(s, deadline, stop);
    if (status == platform::ConnectStatus::Connected && !stop) {
      BOOL one = TRUE;
      ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one), sizeof one);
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
  return sendLocked(socket_, bytes, sendWaitMs);
}

bool DeviceLink::sendUnlessBusy(std::span<const uint8_t> bytes, int sendWaitMs) {
  std::unique_lock guard(sendLock_, std::try_to_lock);
  if (!guard.owns_lock()) return true;
  return sendLocked(socket_, bytes, sendWaitMs);
}

bool DeviceLink::sendLocked(platform::SocketHandle s, std::span<const uint8_t> bytes, int sendWaitMs) {
  if (s == platform::kInvalidSocket) return false;
  size_t sent = 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(sendWaitMs);
  while (sent < bytes.size()) {
    const int chunk = static_cast<int>(std::min<size_t>(bytes.size() - sent, 1u << 30));
    int n = ::send(s, reinterpret_cast<const char*>(bytes.data() + sent), chunk, 0);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK && Clock::now() < deadline) {
      pollOne(s, POLLWRNORM, kSliceMs);
      continue;
    }
    return false;
  }
  return true;
}

long DeviceLink::receive(std::span<uint8_t> buffer, int waitMs) {
  platform::SocketHandle s = socket_;
  if (s == platform::kInvalidSocket) return kError;
  int n = pollOne(s, POLLRDNORM, waitMs);
  if (n == 0) return kTimedOut;
  if (n == SOCKET_ERROR) return kError;
  const int capacity = static_cast<int>(std::min<size_t>(buffer.size(), 1u << 30));
  int got = ::recv(s, reinterpret_cast<char*>(buffer.data()), capacity, 0);
  if (got == SOCKET_ERROR) return ::WSAGetLastError() == WSAEWOULDBLOCK ? kTimedOut : kError;
  return got == 0 ? kClosed : static_cast<long>(got);
}

void DeviceLink::shutdown() { platform::shutdownSocket(socket_); }

void DeviceLink::close() {
  std::lock_guard guard(sendLock_);
  platform::closeSocket(socket_.exchange(platform::kInvalidSocket));
}

bool resolveIpv4(const std::string& text, uint32_t& address) {
  if (auto a = platform::parseIpv4(text)) {
    address = *a;
    return true;
  }
  auto resolved = platform::resolveIpv4(text);
  if (!resolved) return false;
  address = *resolved;
  return true;
}

}  // namespace devlink
