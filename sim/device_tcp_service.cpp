/*
 * Runs one TCP listener for each device that offers the service, keyed by the device's address and
 * port, and one thread for each accepted connection. reconcile() matches the listeners to the
 * fleet at start and again on each fleet change, so a moved device is served at its new address. A
 * single accept thread polls every listener, maps each new connection back to a device index and
 * runs the subclass's serve() on a new thread. Finished connections are joined and closed on that
 * thread's next pass. lock_ guards listeners_ and connections_.
 */
#include "sim/device_tcp_service.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "platform/ipv4.h"

namespace sim {

bool DeviceTcpService::start(Fleet& fleet) {
  fleet_ = &fleet;
  stopping_ = false;
  if (!reconcile()) {
    stop();
    return false;
  }
  // Registered only after the first reconcile has succeeded, so that later fleet changes re-run
  // reconcile.
  fleet.changeListeners.push_back([this](size_t) { reconcile(); });
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

bool DeviceTcpService::reconcile() {
  std::set<Place> wanted;
  for (size_t i = 0; i < fleet_->devices.size(); ++i) {
    SimDevice d = fleet_->copyOf(i);
    if (auto port = servicePort(d)) wanted.insert({d.address, *port});
  }
  bool ok = true;
  std::lock_guard guard(lock_);
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    platform::closeSocket(it->second);
    it = listeners_.erase(it);
  }
  for (const Place& place : wanted) {
    if (listeners_.count(place)) continue;
    // A listener that fails is left out of listeners_, so the next reconcile tries it again, while
    // ok still reports the failure to start().
    platform::SocketHandle s = platform::createTcpListener(place.first, place.second, 32);
    if (s == platform::kInvalidSocket || !platform::setNonBlocking(s, true)) {
      std::fprintf(stderr, "telvane-devsim: %s cannot listen on %s:%u\n", name().c_str(),
                   platform::formatIpv4(place.first).c_str(), place.second);
      platform::closeSocket(s);
      ok = false;
      continue;
    }
    listeners_[place] = s;
  }
  return ok;
}

void DeviceTcpService::reapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    it->thread.join();
    platform::closeSocket(it->socket);
    it = connections_.erase(it);
  }
}

void DeviceTcpService::acceptLoop() {
  while (!stopping_) {
    std::vector<pollfd> fds;
    std::vector<Place> places;
    {
      std::lock_guard guard(lock_);
      reapFinished();
      for (const auto& [place, s] : listeners_) {
        fds.push_back({s, POLLIN, 0});
        places.push_back(place);
      }
    }
    // Polled without the lock, so reconcile and the connection threads are not held up. The 100 ms
    // timeout also limits how long stop() waits for this loop.
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (size_t k = 0; k < fds.size(); ++k) {
      if (!(fds[k].revents & POLLIN)) continue;
      std::lock_guard guard(lock_);
      // The listener may have been closed by a move since the poll began.
      auto it = listeners_.find(places[k]);
      if (it == listeners_.end() || it->second != fds[k].fd) continue;
      platform::SocketHandle c = platform::acceptConnection(fds[k].fd);
      if (c == platform::kInvalidSocket) continue;
      std::optional<size_t> index;
      // The first device at this address whose service port matches owns the connection. If the
      // device has moved since the accept, none matches and the connection is closed.
      for (size_t i = 0; i < fleet_->devices.size() && !index; ++i) {
        SimDevice d = fleet_->copyOf(i);
        if (d.address == places[k].first && servicePort(d) == places[k].second) index = i;
      }
      if (!index || connections_.size() >= kMaxConnections) {
        platform::closeSocket(c);
        continue;
      }
      platform::setNonBlocking(c, false);
      Connection& conn = connections_.emplace_back();
      conn.socket = c;
      // std::list elements keep their address while other entries are added or erased, so this
      // reference keeps pointing at the same entry until it is reaped.
      conn.thread = std::thread([this, &conn, c, i = *index] {
        platform::setSendTimeout(c, 5000);
        serve(c, i);
        ::shutdown(c, SHUT_RDWR);  // the peer sees the end now; the socket is closed when reaped
        // Set last, so reapFinished joins only a thread that has finished serving and then closes
        // its socket.
        conn.done = true;
      });
    }
  }
}

void DeviceTcpService::runConnection(platform::SocketHandle s, const ConnectionHandlers& handlers) {
  constexpr auto kIdleLimit = std::chrono::seconds(60);
  auto lastHeard = Clock::now();
  uint8_t buffer[64 * 1024];
  while (!stopping_) {
    int waitMs = 100;
    if (handlers.nextTick)
      if (auto next = handlers.nextTick()) {
        // Waits at most 100 ms, cut down to the time left before the next tick. A due time already
        // past gives 0, so poll returns without waiting.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
        waitMs = static_cast<int>(std::clamp<long long>(left, 0, 100));
      }
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, waitMs) > 0) {
      ssize_t got = ::recv(s, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      lastHeard = Clock::now();
      if (!handlers.received({buffer, static_cast<size_t>(got)})) return;
    }
    if (handlers.tick && !handlers.tick()) return;
    // Idle time counts from the last bytes received, so ticks alone do not keep a silent
    // connection open.
    if (Clock::now() - lastHeard > kIdleLimit) return;
  }
}

std::vector<uint8_t> DeviceTcpService::package(size_t deviceIndex) {
  std::lock_guard guard(packagesLock_);
  auto it = packages_.find(deviceIndex);
  return it == packages_.end() ? std::vector<uint8_t>{} : it->second;
}

void DeviceTcpService::keepPackage(size_t deviceIndex, std::vector<uint8_t> bytes) {
  std::lock_guard guard(packagesLock_);
  packages_[deviceIndex] = std::move(bytes);
}

void DeviceTcpService::stop() {
  stopping_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  // Joined without the lock: a connection that moves its device takes it to change listeners.
  std::list<Connection> open;
  {
    std::lock_guard guard(lock_);
    open.splice(open.end(), connections_);
  }
  // Shutting every socket down first wakes connection threads blocked in poll or recv, so the
  // joins below can finish.
  for (Connection& c : open) ::shutdown(c.socket, SHUT_RDWR);
  for (Connection& c : open) c.thread.join();
  for (Connection& c : open) platform::closeSocket(c.socket);
  std::lock_guard guard(lock_);
  for (auto& [place, s] : listeners_) platform::closeSocket(s);
  listeners_.clear();
}

}  // namespace sim
