#pragma once
// The client side of a TCP link to a device: a connect that gives up after a wait or when told
// to stop, sends serialised between threads, and receives that wait in short slices so that a
// closing session is never stuck in a blocking call.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "platform/tcp_socket.h"

namespace devlink {

class DeviceLink {
 public:
  DeviceLink() = default;
  ~DeviceLink() { close(); }
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Tries `attempts` times (at least once) to connect within waitMs each; false when every
  // attempt failed or `stop` became true.
  bool connect(uint32_t address, uint16_t port, int waitMs, int attempts, const std::atomic<bool>& stop);
  // Sends every byte within sendWaitMs; false (and the link unusable) otherwise.
  bool send(std::span<const uint8_t> bytes, int sendWaitMs = 10000);
  // Sends like send() unless another thread is sending right now, in which case nothing is sent
  // and true is returned: a keep-alive is not needed while data flows, and the reading thread
  // that sends it must not wait behind a long transfer.
  bool sendUnlessBusy(std::span<const uint8_t> bytes, int sendWaitMs = 10000);

  enum : long { kClosed = 0, kError = -1, kTimedOut = -2 };
  // Up to buffer.size() bytes once some arrived within waitMs; kClosed, kError or kTimedOut.
  long receive(std::span<uint8_t> buffer, int waitMs);
  // Wakes any receive and makes later sends fail; the socket is released by close().
  void shutdown();
  void close();
  bool connected() const { return socket_ != platform::kInvalidSocket; }

 private:
  // Read by shutdown() from another thread while the link's own thread connects.
  std::atomic<platform::SocketHandle> socket_{platform::kInvalidSocket};
  bool sendLocked(platform::SocketHandle s, std::span<const uint8_t> bytes, int sendWaitMs);
  std::mutex sendLock_;
};

// Resolves a dotted address or a host name to an IPv4 address (first octet most significant).
bool resolveIpv4(const std::string& text, uint32_t& address);

}  // namespace devlink
