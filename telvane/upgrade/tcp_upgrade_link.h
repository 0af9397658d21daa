#pragma once
// The TCP connection of one upgrade run: resolved, created with its send and receive timeouts,
// connected without blocking for longer than the connect timeout, then used with blocking sends
// and single receives. Each send as a whole ends within the send timeout: a device that keeps
// taking a few bytes must not stretch it call after call. Another thread may abort it to end a
// transfer that is blocked.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/udp_socket.h"
#include "telvane/upgrade/send_deadline.h"

namespace telvane {

struct TcpLinkTimeouts {
  int connectMs = 20000;
  int sendMs = 20000;
  int receiveMs = 20000;
};

class CTcpUpgradeLink {
 public:
  static constexpr size_t kReceiveLimit = 1024;

  CTcpUpgradeLink() = default;
  ~CTcpUpgradeLink() { close(); }
  CTcpUpgradeLink(const CTcpUpgradeLink&) = delete;
  CTcpUpgradeLink& operator=(const CTcpUpgradeLink&) = delete;

  // The address for a device address text and port number; nullopt when either cannot be
  // resolved (a port outside 0..65535 cannot).
  static std::optional<platform::Endpoint> resolve(const std::string& address, long port);

  bool create(const TcpLinkTimeouts& timeouts);
  bool connect(platform::Endpoint to);
  // Sends every byte; false on error or when the send timeout ran out before all went out.
  bool send(std::span<const uint8_t> bytes);
  // Sends the chunks in order through one gathering call; false when not all of them went out
  // within the send timeout.
  bool sendChunks(std::span<const std::span<const uint8_t>> chunks);
  // One receive of at most kReceiveLimit bytes: the count, 0 when the device closed, -1 on error
  // or timeout.
  long receive(std::span<uint8_t> buffer);
  void close();
  // From any thread: makes a blocked connect, send or receive return.
  void abort();

 private:
  platform::SocketHandle socket() const;
  // Runs `send` under the send timeout; a send still blocked when it passes is ended.
  template <typename Send>
  bool withinSendTimeout(Send send);
  void endBlockedSend();

  mutable std::mutex lock_;
  platform::SocketHandle socket_ = platform::kInvalidSocket;
  bool aborted_ = false;
  int connectMs_ = 20000;
  int sendMs_ = 20000;
  // Last, so that its thread is gone before the members it touches.
  CSendDeadline sendDeadline_{[this] { endBlockedSend(); }};
};

}  // namespace telvane
