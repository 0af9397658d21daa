/*
 * Carries one upgrade connection through its steps: resolve checks the port range and looks up an
 * IPv4 address, create opens a socket with its timeouts, connect waits at most the connect timeout
 * and then turns the socket back to blocking, and each send runs under a deadline that shuts the
 * socket down when it passes. abort and the deadline's callback come from other threads, so the
 * socket handle, the abort mark and the timeouts are read and written under lock_.
 */
#include "telvane/upgrade/tcp_upgrade_link.h"

#include <algorithm>

#include "platform/name_resolution.h"
#include "platform/tcp_socket.h"

namespace telvane {

std::optional<platform::Endpoint> CTcpUpgradeLink::resolve(const std::string& address, long port) {
  // The range check comes before the cast, so a port of 70000 yields nullopt instead of wrapping
  // to 4464 in the uint16_t.
  if (port < 0 || port > 65535) return std::nullopt;
  auto ip = platform::resolveIpv4(address);
  if (!ip) return std::nullopt;
  return platform::Endpoint{*ip, static_cast<uint16_t>(port)};
}

platform::SocketHandle CTcpUpgradeLink::socket() const {
  std::lock_guard guard(lock_);
  return socket_;
}

bool CTcpUpgradeLink::create(const TcpLinkTimeouts& timeouts) {
  // A socket left from an earlier create is closed first, so a repeated create does not keep the
  // old handle.
  close();
  platform::SocketHandle s = platform::createTcpSocket();
  if (s == platform::kInvalidSocket) return false;
  if (!platform::setSendTimeout(s, timeouts.sendMs) || !platform::setReceiveTimeout(s, timeouts.receiveMs)) {
    // The new socket is not stored yet, so it has to be closed here; close would not reach it.
    platform::closeSocket(s);
    return false;
  }
  std::lock_guard guard(lock_);
  socket_ = s;
  // Cleared so that an abort from the previous run does not fail this connect.
  aborted_ = false;
  connectMs_ = timeouts.connectMs;
  sendMs_ = timeouts.sendMs;
  return true;
}

bool CTcpUpgradeLink::connect(platform::Endpoint to) {
  // The handle is copied out and the lock released, so a connect that blocks does not hold lock_
  // and abort can still take it.
  platform::SocketHandle s = socket();
  if (s == platform::kInvalidSocket) return false;
  if (platform::connectNonBlocking(s, to, connectMs_) != platform::ConnectStatus::Connected) return false;
  std::lock_guard guard(lock_);
  // Checked under the lock after the connect: an abort that came during it makes the result false
  // even though the connect succeeded.
  return !aborted_ && platform::setNonBlocking(s, false);
}

template <typename Send>
bool CTcpUpgradeLink::withinSendTimeout(Send send) {
  platform::SocketHandle s = socket();
  if (s == platform::kInvalidSocket) return false;
  int limitMs;
  {
    std::lock_guard guard(lock_);
    limitMs = sendMs_;
  }
  // A send timeout of 0 waits for ever, as the socket's own does.
  if (limitMs <= 0) return send(s);
  // Armed around the whole call, so the limit covers all bytes together rather than each partial
  // send; a send that ended only because the deadline fired counts as failed even when send
  // returned true.
  sendDeadline_.arm(std::chrono::milliseconds(limitMs));
  bool sent = send(s);
  bool late = sendDeadline_.disarm();
  return sent && !late;
}

// The socket stays open (and the connection unusable) until close.
void CTcpUpgradeLink::endBlockedSend() {
  std::lock_guard guard(lock_);
  // Only a shutdown under the lock, so the handle a blocked send still uses is not released
  // beneath it.
  if (socket_ != platform::kInvalidSocket) platform::shutdownSocket(socket_);
}

bool CTcpUpgradeLink::send(std::span<const uint8_t> bytes) {
  return withinSendTimeout([bytes](platform::SocketHandle s) { return platform::sendAll(s, bytes); });
}

bool CTcpUpgradeLink::sendChunks(std::span<const std::span<const uint8_t>> chunks) {
  return withinSendTimeout([chunks](platform::SocketHandle s) { return platform::sendAllGathered(s, chunks); });
}

long CTcpUpgradeLink::receive(std::span<uint8_t> buffer) {
  platform::SocketHandle s = socket();
  if (s == platform::kInvalidSocket) return -1;
  // The view is cut to kReceiveLimit, so a 4096-byte buffer receives at most 1024 bytes per call.
  return platform::receiveSome(s, buffer.first(std::min(buffer.size(), kReceiveLimit)));
}

void CTcpUpgradeLink::close() {
  std::lock_guard guard(lock_);
  platform::closeSocket(socket_);
  // With the handle reset, later connect, send and receive calls fail at once.
  socket_ = platform::kInvalidSocket;
}

void CTcpUpgradeLink::abort() {
  std::lock_guard guard(lock_);
  aborted_ = true;
  // The mark makes a connect that completes after this still report failure.
  platform::shutdownSocket(socket_);
}

}  // namespace telvane
