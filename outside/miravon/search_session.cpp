#include "outside/miravon/search_session.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "outside/miravon/device_queries.h"
#include "outside/miravon/onvif_text.h"
#include "outside/miravon/probe_message.h"
#include "outside/miravon/probe_sockets.h"
#include "platform/ipv4.h"

namespace miravon {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kProbeRepeatMs = 250;     // one repeat of the Probe against a lost datagram
constexpr int kPollSliceMs = 100;       // how often a stop request is noticed at the latest
constexpr long kMaxConnections = 128;   // SOAP connections open at once
constexpr size_t kMaxAnswerBytes = 1 << 20;

void copyText(char* field, size_t width, const std::string& text) {
  size_t n = std::min(text.size(), width - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

struct DeviceJob {
  QvDeviceRecord record{};
  uint32_t address = 0;
  int pending = 0;
};

struct Transfer {
  enum Kind { Interfaces, Gateway } kind;
  DeviceJob* job = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string request;
  std::string answer;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->answer.size() + n > kMaxAnswerBytes) return 0;  // aborts a runaway answer
  t->answer.append(data, n);
  return n;
}

void applyAnswer(Transfer& t) {
  QvDeviceRecord& r = t.job->record;
  if (t.kind == Transfer::Interfaces) {
    auto list = parseNetworkInterfaces(t.answer);
    if (!list) return;
    auto chosen = interfaceFor(*list, t.job->address);
    if (!chosen) return;
    if (chosen->prefixLength)
      if (auto mask = maskFromPrefixLength(*chosen->prefixLength))
        copyText(r.netmask, sizeof r.netmask, platform::formatIpv4(*mask));
    copyText(r.mac, sizeof r.mac, chosen->mac);
    r.dhcpEnabled = chosen->dhcp ? 1 : 0;
  } else {
    if (auto gateway = parseDefaultGateway(t.answer))
      copyText(r.gateway, sizeof r.gateway, platform::formatIpv4(*gateway));
  }
}

}  // namespace

CSearchSession::~CSearchSession() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

bool CSearchSession::start() {
  try {
    thread_ = std::thread([self = shared_from_this()] { self->run(); });
  } catch (...) {
    return false;
  }
  return true;
}

void CSearchSession::stop() {
  stopping_ = true;
  {
    std::lock_guard guard(wakeLock_);
    if (wakeHandle_) curl_multi_wakeup(static_cast<CURLM*>(wakeHandle_));
  }
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // the loop sees the flag after this callback returns
    return;
  }
  thread_.join();
}

void CSearchSession::report(int32_t type, QvDeviceRecord* record) {
  if (stopping_ || !options_.callback) return;
  void* pointer = record;
  options_.callback(options_.id, type, record ? &pointer : nullptr, options_.context);
}

void CSearchSession::run() {
  CURLM* multi = curl_multi_init();
  if (!multi) {
    report(QV_SEARCH_ENDED, nullptr);
    return;
  }
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, kMaxConnections);
  {
    std::lock_guard guard(wakeLock_);
    wakeHandle_ = multi;
  }

  std::vector<ProbeSocket> sockets = openProbeSockets(options_.everyInterface);
  for (auto& s : sockets) ::fcntl(s.handle, F_SETFL, ::fcntl(s.handle, F_GETFL) | O_NONBLOCK);
  const std::string probe = buildProbe(newMessageId());
  for (const auto& s : sockets) sendProbe(s, probe);

  const auto begin = Clock::now();
  const auto deadline = begin + std::chrono::milliseconds(std::max(0, options_.waitMs));
  const auto repeatAt = begin + std::chrono::milliseconds(kProbeRepeatMs);
  bool repeated = false;
  bool collecting = true;

  std::map<std::string, bool> seen;          // endpoint references already taken
  std::list<DeviceJob> jobs;
  std::list<Transfer> transfers;
  int active = 0;
  std::vector<uint8_t> datagram(65536);

  auto addTransfer = [&](DeviceJob& job, Transfer::Kind kind, const std::string& url) {
    Transfer& t = transfers.emplace_back();
    t.kind = kind;
    t.job = &job;
    const char* operation = kind == Transfer::Interfaces ? "GetNetworkInterfaces" : "GetNetworkDefaultGateway";
    t.request = buildDeviceRequest(operation, std::nullopt);
    std::string contentType = "Content-Type: application/soap+xml; charset=utf-8; action=\"" +
                              deviceAction(operation) + "\"";
    t.headers = curl_slist_append(t.headers, contentType.c_str());
    t.headers = curl_slist_append(t.headers, "Expect:");
    t.easy = curl_easy_init();
    if (!t.easy) {
      curl_slist_free_all(t.headers);
      transfers.pop_back();
      return;
    }
    curl_easy_setopt(t.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(t.easy, CURLOPT_NOPROXY, "*");  // devices are on the local network
    curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t.easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headers);
    curl_easy_setopt(t.easy, CURLOPT_POSTFIELDS, t.request.c_str());
    curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(t.request.size()));
    curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.queryTimeoutMs));
    curl_easy_setopt(t.easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.queryTimeoutMs));
    // Devices use self-signed certificates; the search reads no secret.
    curl_easy_setopt(t.easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(t.easy, CURLOPT_SSL_VERIFYHOST, 0L);
    if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) {
      curl_easy_cleanup(t.easy);
      curl_slist_free_all(t.headers);
      transfers.pop_back();
      return;
    }
    ++job.pending;
    ++active;
  };

  auto takeAnswer = [&](const uint8_t* data, size_t length, uint32_t from) {
    std::string_view text(reinterpret_cast<const char*>(data), length);
    for (const ProbeMatch& m : parseProbeMatches(text)) {
      auto service = chooseServiceUrl(m.xaddrs, from);
      // A device that names no endpoint is known by its service address instead.
      std::string key = !m.endpoint.empty() ? m.endpoint : service ? service->url : platform::formatIpv4(from);
      if (!seen.emplace(key, true).second) continue;
      DeviceJob& job = jobs.emplace_back();
      job.address = service && service->ipv4 ? *service->ipv4 : from;
      std::string url = service ? service->url : "http://" + platform::formatIpv4(from) + "/onvif/device_service";
      QvDeviceRecord& r = job.record;
      r.recordType = QV_SEARCH_DEVICE_FOUND;
      r.searchId = options_.id;
      r.httpPort = service ? service->port : 80;
      copyText(r.deviceName, sizeof r.deviceName, nameFromScopes(m.scopes));
      std::string ip = platform::formatIpv4(job.address);
      copyText(r.addressBlock, sizeof r.addressBlock, ip);
      if (ip.size() + 1 < sizeof r.addressBlock)
        copyText(r.addressBlock + ip.size() + 1, sizeof r.addressBlock - ip.size() - 1, url);
      addTransfer(job, Transfer::Interfaces, url);
      addTransfer(job, Transfer::Gateway, url);
      if (job.pending == 0) report(QV_SEARCH_DEVICE_FOUND, &job.record);
    }
  };

  while (!stopping_) {
    auto now = Clock::now();
    if (collecting && now >= deadline) {
      collecting = false;
      closeProbeSockets(sockets);
    }
    if (!collecting && active == 0) break;
    if (collecting && !repeated && now >= repeatAt) {
      for (const auto& s : sockets) sendProbe(s, probe);
      repeated = true;
    }

    std::vector<curl_waitfd> fds;
    if (collecting)
      for (const auto& s : sockets) fds.push_back(curl_waitfd{s.handle, CURL_WAIT_POLLIN, 0});
    int timeout = kPollSliceMs;
    if (collecting) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, kPollSliceMs));
      if (!repeated) {
        auto toRepeat = std::chrono::duration_cast<std::chrono::milliseconds>(repeatAt - now).count();
        timeout = static_cast<int>(std::clamp<long long>(toRepeat, 0, timeout));
      }
    }
    curl_multi_poll(multi, fds.data(), static_cast<unsigned>(fds.size()), timeout, nullptr);
    if (stopping_) break;

    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & CURL_WAIT_POLLIN)) continue;
      for (int guard = 0; guard < 4096; ++guard) {
        auto r = platform::receiveFrom(fds[i].fd, datagram);
        if (r.status != platform::ReceiveStatus::Ok) break;
        takeAnswer(datagram.data(), r.length, r.from.address);
        if (stopping_) break;
      }
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      if (!t) continue;
      if (msg->data.result == CURLE_OK) applyAnswer(*t);
      curl_multi_remove_handle(multi, t->easy);
      curl_easy_cleanup(t->easy);
      t->easy = nullptr;
      curl_slist_free_all(t->headers);
      t->headers = nullptr;
      --active;
      DeviceJob* job = t->job;
      transfers.remove_if([t](const Transfer& x) { return &x == t; });
      if (--job->pending == 0) report(QV_SEARCH_DEVICE_FOUND, &job->record);
    }
  }

  for (Transfer& t : transfers) {
    if (t.easy) {
      curl_multi_remove_handle(multi, t.easy);
      curl_easy_cleanup(t.easy);
    }
    curl_slist_free_all(t.headers);
  }
  closeProbeSockets(sockets);
  {
    std::lock_guard guard(wakeLock_);
    wakeHandle_ = nullptr;
  }
  curl_multi_cleanup(multi);
  report(QV_SEARCH_ENDED, nullptr);
}

}  // namespace miravon
