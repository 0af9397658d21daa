/*
 * Simulates the devices' web pages for many devices at once. start opens one non-blocking listener
 * per distinct httpPort, then starts kWorkers workers and one accept thread. acceptLoop queues
 * accepted sockets in pending_ under queueLock_, up to kMaxPending. workerLoop takes one socket at
 * a time and runs serve. serve finds the device by the local address and port, reads each request
 * head with readHead, and answers it with respond. respond parses the head with parseWebRequest,
 * webQueryOf and decodeBasicToken. stopping_ ends every loop. progressStart_, under progressLock_,
 * keeps each device's progress clock.
 */
#include "sim/web_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

#include "platform/ipv4.h"
#include "platform/tcp_socket.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string text) {
  // Goes through unsigned char, because std::tolower on a negative char is undefined.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  // Strips spaces, tabs and the '\r' that getline leaves on CRLF lines. An all-blank text gives
  // "".
  size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(" \t\r");
  return text.substr(b, e - b + 1);
}

// Bytes that go into an event line: one token, no spaces or control characters.
std::string eventSafe(const std::string& text) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // "/a b" becomes "/a_b". Bytes above 0x7F are kept as they are.
    out += (u <= 0x20 || u == 0x7F) ? '_' : c;
  }
  return out;
}

std::string serialOf(const SimDevice& d) {
  std::string mac = d.formattedMac();
  // Colons are removed, so a MAC text "00:1A:2B:3C:4D:5E" gives "SN001A2B3C4D5E".
  mac.erase(std::remove(mac.begin(), mac.end(), ':'), mac.end());
  return "SN" + mac;
}

std::string response(const std::string& status, const std::string& body, bool keepOpen, const std::string& extra = "") {
  std::string r = "HTTP/1.1 " + status + "\r\n";
  r += "Server: telvane-devsim\r\n";
  r += "Content-Type: text/html\r\n";
  // extra must bring its own trailing "\r\n". Content-Length counts the body's bytes.
  r += extra;
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += keepOpen ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  r += "\r\n";
  r += body;
  return r;
}

}  // namespace

std::optional<WebRequest> parseWebRequest(const std::string& head) {
  std::istringstream in(head);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  line = trim(line);
  size_t s1 = line.find(' ');
  // Splitting at the first and last space keeps a target that contains spaces whole. "GET
  // /vb.htm?paratest HTTP/1.1" gives method "GET" and target "/vb.htm?paratest". s2 == s1 means
  // the line has only one space.
  size_t s2 = line.rfind(' ');
  if (s1 == std::string::npos || s2 == s1 || !line.substr(s2 + 1).starts_with("HTTP/")) return std::nullopt;
  WebRequest r;
  r.method = line.substr(0, s1);
  r.target = line.substr(s1 + 1, s2 - s1 - 1);
  if (r.target.empty()) return std::nullopt;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Header names match in any case. Lines without a colon are skipped. A later Authorization
    // line overrides an earlier one.
    if (lower(trim(line.substr(0, colon))) != "authorization") continue;
    std::string value = trim(line.substr(colon + 1));
    // "Basic" must be followed by a space or end the value, so "Basicx" is not taken. "Basic"
    // alone gives hasBasic with an empty token.
    if (lower(value.substr(0, 5)) == "basic" && (value.size() == 5 || value[5] == ' ')) {
      r.hasBasic = true;
      r.authorization = trim(value.substr(std::min<size_t>(5, value.size())));
    }
  }
  return r;
}

std::string webQueryOf(const std::string& target) {
  static const std::string prefix = "/vb.htm?";
  if (!target.starts_with(prefix)) return "";
  std::vector<std::string> names;
  std::stringstream ss(target.substr(prefix.size()));
  std::string item;
  while (std::getline(ss, item, '&')) names.push_back(item.substr(0, item.find('=')));
  // upgradeprocess counts at any position. The other pages count only as the first name, and a
  // name is the part before '='. "/vb.htm?getserialnum&x=1" gives "getserialnum";
  // "/vb.htm?x=1&paratest" gives "".
  if (std::find(names.begin(), names.end(), "upgradeprocess") != names.end()) return "upgradeprocess";
  if (names.empty()) return "";
  const std::string& first = names.front();
  if (first == "paratest" || first == "getserialnum" || first == "getmervicsn") return first;
  return "";
}

std::optional<std::string> decodeBasicToken(const std::string& token) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (token.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < token.size(); i += 4) {
    bool last = i + 4 == token.size();
    int v[4];
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = token[i + k];
      // '=' is accepted only in the last group, at its third or fourth place. Any non-'=' after it
      // is refused. "YWI=" packs 24, 22, 8, 0 into n = 6382080, which yields 'a' (97) and 'b'
      // (98), so the result is "ab".
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    uint32_t n = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                 (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    out += static_cast<char>((n >> 16) & 0xFF);
    // Each '=' drops one output byte from the group: one pad gives two bytes, two pads give one.
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

bool WebServer::start(const Fleet& fleet) {
  fleet_ = &fleet;
  stopping_ = false;
  std::set<uint32_t> ports;
  // The set keeps one listener per port even when many devices share it.
  for (const SimDevice& d : fleet.devices) ports.insert(d.httpPort);
  for (uint32_t port : ports) {
    if (port == 0 || port > 65535) {
      std::fprintf(stderr, "telvane-devsim: HTTP port %u is out of range\n", port);
      // stop closes the listeners already opened, so a failed start leaves nothing listening.
      stop();
      return false;
    }
    platform::SocketHandle s = platform::createTcpListener(0, static_cast<uint16_t>(port), 128);
    if (s == platform::kInvalidSocket || !platform::setNonBlocking(s, true)) {
      std::fprintf(stderr, "telvane-devsim: cannot listen on TCP port %u\n", port);
      platform::closeSocket(s);
      stop();
      return false;
    }
    listeners_.push_back(s);
  }
  // Threads start only once every listener is open, so acceptLoop reads a finished listeners_.
  for (size_t i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { workerLoop(); });
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

void WebServer::stop() {
  stopping_ = true;
  queueReady_.notify_all();
  // The accept thread is joined first, so no socket is queued after the workers leave. Queued
  // sockets that were never served are closed last.
  if (acceptThread_.joinable()) acceptThread_.join();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
  for (platform::SocketHandle s : listeners_) platform::closeSocket(s);
  listeners_.clear();
  std::lock_guard guard(queueLock_);
  for (platform::SocketHandle s : pending_) platform::closeSocket(s);
  pending_.clear();
}

void WebServer::acceptLoop() {
  while (!stopping_) {
    std::vector<pollfd> fds;
    for (platform::SocketHandle s : listeners_) fds.push_back({s, POLLIN, 0});
    // The 100 ms timeout lets the loop see stopping_ even when no connection arrives.
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (const pollfd& p : fds) {
      if (!(p.revents & POLLIN)) continue;
      platform::SocketHandle c = platform::acceptConnection(p.fd);
      if (c == platform::kInvalidSocket) continue;
      std::unique_lock guard(queueLock_);
      if (pending_.size() >= kMaxPending) {
        guard.unlock();
        platform::closeSocket(c);  // overloaded: a real device drops connections too
        continue;
      }
      pending_.push_back(c);
      guard.unlock();
      queueReady_.notify_one();
    }
  }
}

void WebServer::workerLoop() {
  while (true) {
    platform::SocketHandle s;
    {
      std::unique_lock guard(queueLock_);
      queueReady_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
      // Leaves on a stop even if sockets are still queued; stop closes those.
      if (stopping_) return;
      s = pending_.front();
      pending_.pop_front();
    }
    serve(s);
    platform::closeSocket(s);
  }
}

std::string WebServer::readHead(platform::SocketHandle s, std::chrono::milliseconds idleLimit) {
  std::string head;
  auto deadline = Clock::now() + idleLimit;
  uint8_t buffer[1024];
  while (!stopping_ && Clock::now() < deadline && head.size() < kMaxRequestHead) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    // Peek first so that nothing after the empty line is taken from the next request.
    ssize_t n = ::recv(s, buffer, sizeof buffer, MSG_PEEK);
    if (n <= 0) return "";
    std::string seen = head + std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    size_t end = seen.find("\r\n\r\n");
    size_t endLength = 4;
    size_t bare = seen.find("\n\n");
    // Both "\r\n\r\n" and a bare "\n\n" end the head, whichever comes first.
    if (bare != std::string::npos && (end == std::string::npos || bare < end)) {
      end = bare;
      endLength = 2;
    }
    size_t take = static_cast<size_t>(n);
    // Positions are in head plus the peeked bytes, so the end may start in data already taken. If
    // head holds 10 bytes and the end "\r\n\r\n" is found at 20, the call takes 14 bytes. If head
    // ends in "\r\n\r" and the peek starts with "\n", the end is at 7 and it takes 1.
    if (end != std::string::npos) take = end + endLength - head.size();
    n = ::recv(s, buffer, take, 0);
    if (n <= 0) return "";
    head.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    if (end != std::string::npos) return head;
  }
  // Also reached when the head grows to kMaxRequestHead without an end.
  return "";
}

std::string WebServer::progressValue(size_t deviceIndex, const SimDevice& d) {
  auto now = Clock::now();
  std::lock_guard guard(progressLock_);
  // The first query for a device starts its clock; later queries keep that start.
  auto [it, inserted] = progressStart_.emplace(deviceIndex, now);
  (void)inserted;
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - it->second).count();
  // Seconds since the first query pick the script entry, held at the last one. With 3 entries, 5
  // seconds gives index 2. A non-empty script is required.
  size_t index = std::min(static_cast<size_t>(elapsed), d.progressScript.size() - 1);
  return d.progressScript[index];
}

std::string WebServer::respond(const SimDevice* device, size_t deviceIndex, uint16_t port, const std::string& head,
                               bool& keepOpen) {
  auto request = parseWebRequest(head);
  std::string event = "http-request device=" + (device ? platform::formatIpv4(device->address) : "none") +
                      " port=" + std::to_string(port);
  if (!request) {
    keepOpen = false;
    emitEvent(event + " malformed=1 status=400");
    return response("400 Bad Request", "400 Bad Request", false);
  }
  std::string query = webQueryOf(request->target);
  event += " method=" + eventSafe(request->method) + " path=" + eventSafe(request->target) +
           " query=" + (query.empty() ? "none" : query) + " auth=" + eventSafe(request->authorization);
  std::string status;
  std::string body;
  std::string extra;
  if (!device) {
    keepOpen = false;
    status = "404 Not Found";
    body = "404 Not Found";
  } else {
    keepOpen = device->webKeepOpen;
    auto credentials = request->hasBasic ? decodeBasicToken(request->authorization) : std::nullopt;
    if (credentials) event += " user=" + eventSafe(credentials->substr(0, credentials->find(':')));
    // An unknown page gets 404 before credentials are judged, so the device's webQueries decide
    // which pages exist at all.
    bool known = !query.empty() &&
                 std::find(device->webQueries.begin(), device->webQueries.end(), query) != device->webQueries.end();
    // Decoded credentials must equal "user:password" exactly.
    bool authorized = credentials && *credentials == device->webUser + ":" + device->webPassword;
    if (!known) {
      status = "404 Not Found";
      body = "404 Not Found";
    } else if (!authorized) {
      status = "401 Unauthorized";
      body = "401 Unauthorized";
      // The realm is the device name, and the header asks the client for Basic credentials.
      extra = "WWW-Authenticate: Basic realm=\"" + device->name + "\"\r\n";
    } else {
      status = "200 OK";
      if (query == "paratest")
        body = "paratest=authority<br>";
      else if (query == "getserialnum")
        body = "getserialnum=" + serialOf(*device) + "<br>";
      else if (query == "getmervicsn")
        body = "getmervicsn=" + serialOf(*device) + "<br>";
      else {
        std::string value = progressValue(deviceIndex, *device);
        body = "process=" + value + "<br>";
        event += " progress=" + eventSafe(value);
      }
    }
  }
  // The event records only the three-digit code, e.g. "401".
  emitEvent(event + " status=" + status.substr(0, 3));
  return response(status, body, keepOpen, extra);
}

void WebServer::serve(platform::SocketHandle s) {
  platform::Endpoint local;
  // The listener serves every address, so the local endpoint of the connection tells which device
  // the client meant. With no match, device stays null and each answer is a 404 that closes the
  // connection.
  if (!platform::localEndpoint(s, local)) return;
  // A client that stops reading must not hold a worker (and the shutdown) forever.
  platform::setSendTimeout(s, 5000);
  const SimDevice* device = nullptr;
  size_t deviceIndex = 0;
  for (size_t i = 0; i < fleet_->devices.size(); ++i) {
    const SimDevice& d = fleet_->devices[i];
    if (d.address == local.address && d.httpPort == local.port) {
      device = &d;
      deviceIndex = i;
      break;
    }
  }
  // The first request may take a while to arrive; later ones on a kept connection are bounded so
  // that idle clients cannot hold a worker for long.
  std::chrono::milliseconds idleLimit(10000);
  while (!stopping_) {
    std::string head = readHead(s, idleLimit);
    if (head.empty()) return;
    bool keepOpen = false;
    std::string answer = respond(device, deviceIndex, local.port, head, keepOpen);
    if (!platform::sendAll(s, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(answer.data()), answer.size())))
      return;
    if (!keepOpen) return;
    // Requests after the first on a kept-open connection wait up to 30 s each; the first waits up
    // to 10 s.
    idleLimit = std::chrono::milliseconds(30000);
  }
}

}  // namespace sim
