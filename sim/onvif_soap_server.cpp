/*
 * Serves HTTP POSTs to the ONVIF device service for the fleet's ONVIF devices. start opens one
 * listening socket per distinct configured port and maps each device address to its device. One
 * accept thread polls every listener and queues connections, which kWorkers worker threads take
 * one at a time. serve reads a single request, picks the device by the connection's local address
 * and answers with Connection: close. stop sets stopping_, joins all threads, then closes
 * listeners and any connections still queued.
 */
#include "sim/onvif_soap_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ipv4.h"
#include "sim/onvif_device_service.h"

namespace sim {

namespace {

constexpr int kWorkers = 16;
// Caps both the announced body length and the bytes buffered while reading (256 KiB).
constexpr size_t kMaxRequest = 256 * 1024;
// Applies to each wait for more data, not to the whole request, so a client that keeps sending
// slowly is not cut off.
constexpr int kIoTimeoutMs = 3000;
constexpr const char* kServicePath = "/onvif/device_service";

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads until the headers and the announced body are in; false on timeout, error or abuse.
bool readRequest(int fd, std::string& head, std::string& body) {
  std::string data;
  size_t headEnd = std::string::npos;
  size_t need = 0;
  char buffer[8192];
  while (true) {
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        head = data.substr(0, headEnd);
        std::string h = lower(head);
        if (h.find("transfer-encoding: chunked") != std::string::npos) return false;
        size_t cl = h.find("content-length:");
        size_t length = 0;
        // The number starts right after the 15 characters of "content-length:"; strtoul skips the
        // spaces, and a missing header means an empty body. Example: headers ending at offset 100
        // with length 50 give need 154 and a body of bytes 104 to 153.
        if (cl != std::string::npos) length = std::strtoul(h.c_str() + cl + 15, nullptr, 10);
        if (length > kMaxRequest) return false;
        need = headEnd + 4 + length;
      }
    }
    if (headEnd != std::string::npos && data.size() >= need) {
      // Bytes past need, such as a second pipelined request, are dropped.
      body = data.substr(headEnd + 4, need - headEnd - 4);
      return true;
    }
    if (data.size() > kMaxRequest) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kIoTimeoutMs) <= 0) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
}

void writeAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; on any error the rest is
    // silently given up.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void respond(int fd, int status, const char* reason, const std::string& contentType, const std::string& body) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nServer: telvane-devsim\r\n";
  if (!contentType.empty()) r += "Content-Type: " + contentType + "\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  writeAll(fd, r);
}

}  // namespace

bool OnvifSoapServer::start(const Fleet& fleet) {
  stopping_ = false;
  for (const SimDevice& d : fleet.devices) {
    if (!d.onvif) continue;
    // Stores pointers into fleet.devices, so the fleet and its vector must stay in place while the
    // server runs.
    byAddress_[d.address] = &d;
    // Devices that share a port share one listening socket.
    if (listeners_.count(d.onvifPort)) continue;
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(d.onvifPort));
    // A fleet without an interface of its own lives on loopback (tests): listen there only.
    sa.sin_addr.s_addr = htonl(fleet.interfaceName.empty() && (d.address >> 24) == 127 ? d.address : INADDR_ANY);
    if (s < 0 || ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, 1024) != 0) {
      std::fprintf(stderr, "telvane-devsim: cannot listen on TCP port %u for the ONVIF device service\n", d.onvifPort);
      if (s >= 0) ::close(s);
      // stop closes the listeners opened so far; no threads exist yet to join.
      stop();
      return false;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len);
    listeners_[d.onvifPort] = s;
    // With a configured port of 0 the kernel picks one, and boundPort reports it.
    boundPorts_[d.onvifPort] = ntohs(bound.sin_port);
  }
  if (listeners_.empty()) return true;
  acceptThread_ = std::thread([this] { acceptLoop(); });
  for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { workerLoop(); });
  return true;
}

uint16_t OnvifSoapServer::boundPort(uint32_t configuredPort) const {
  auto it = boundPorts_.find(configuredPort);
  return it == boundPorts_.end() ? 0 : it->second;
}

void OnvifSoapServer::stop() {
  stopping_ = true;
  queueWake_.notify_all();
  if (acceptThread_.joinable()) acceptThread_.join();
  for (auto& w : workers_)
    if (w.joinable()) w.join();
  workers_.clear();
  for (auto& [port, s] : listeners_) ::close(s);
  listeners_.clear();
  std::lock_guard guard(queueLock_);
  for (int fd : queue_) ::close(fd);
  queue_.clear();
}

void OnvifSoapServer::acceptLoop() {
  std::vector<pollfd> fds;
  for (auto& [port, s] : listeners_) fds.push_back(pollfd{s, POLLIN, 0});
  while (!stopping_) {
    // The 100 ms timeout lets the loop notice stopping_. The pollfd list is fixed from listeners_
    // when the thread starts.
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (auto& p : fds) {
      if (!(p.revents & POLLIN)) continue;
      int c = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      {
        std::lock_guard guard(queueLock_);
        queue_.push_back(c);
      }
      queueWake_.notify_one();
    }
  }
}

void OnvifSoapServer::workerLoop() {
  while (true) {
    int fd;
    {
      std::unique_lock guard(queueLock_);
      // Once stopping_ is set, a worker returns even while connections are queued; stop closes
      // those.
      queueWake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      fd = queue_.front();
      queue_.pop_front();
    }
    serve(fd);
    ::close(fd);
  }
}

void OnvifSoapServer::serve(int fd) {
  sockaddr_in local{}, peer{};
  socklen_t len = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  len = sizeof peer;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
  // On a listener bound to any address, this is the address the client connected to, and it
  // selects the device below.
  uint32_t localAddress = ntohl(local.sin_addr.s_addr);
  std::string head, body;
  if (!readRequest(fd, head, body)) {
    respond(fd, 400, "Bad Request", "", "");
    return;
  }
  std::string requestLine = head.substr(0, head.find("\r\n"));
  auto device = byAddress_.find(localAddress);
  std::string from = platform::formatIpv4(ntohl(peer.sin_addr.s_addr));
  if (device == byAddress_.end()) {
    respond(fd, 404, "Not Found", "", "");
    return;
  }
  const SimDevice& d = *device->second;
  bool post = requestLine.rfind("POST ", 0) == 0;
  size_t pathStart = requestLine.find(' ');
  size_t pathEnd = requestLine.find(' ', pathStart + 1);
  std::string path = pathStart == std::string::npos ? "" : requestLine.substr(pathStart + 1, pathEnd - pathStart - 1);
  // The path is checked before the method, so a GET to the service path gets 405 and any request
  // to another path gets 404. The match is exact, so a query string makes it fail.
  if (path != kServicePath) {
    respond(fd, 404, "Not Found", "", "");
    return;
  }
  if (!post) {
    respond(fd, 405, "Method Not Allowed", "", "");
    return;
  }
  std::string url =
      "http://" + platform::formatIpv4(d.address) + ":" + std::to_string(boundPort(d.onvifPort)) + kServicePath;
  // Only the const device is passed, not the fleet, and a.afterReply is not run here.
  OnvifAnswer a = answerDeviceRequest(d, body, url);
  emitEvent("onvif-request device=" + platform::formatIpv4(d.address) +
            " op=" + (a.operation.empty() ? "?" : a.operation) + " auth=" + a.auth +
            " status=" + std::to_string(a.httpStatus) + " from=" + from);
  // Every status other than 200 and 400 gets the reason Internal Server Error.
  const char* reason = a.httpStatus == 200 ? "OK" : a.httpStatus == 400 ? "Bad Request" : "Internal Server Error";
  respond(fd, a.httpStatus, reason, "application/soap+xml; charset=utf-8", a.body);
}

}  // namespace sim
