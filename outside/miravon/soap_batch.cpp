/*
 * Runs the per-device settings queries of a search on one curl multi handle. Devices queued by add
 * wait until startWaiting gives them a free slot and a Transfer, and startStep points that
 * Transfer's easy handle at the device. perform drives the multi handle and applies each finished
 * answer to the device's record. After a reached interfaces request it chains the gateway request
 * on the same Transfer; otherwise finish frees the slot and hands the device to done. Callers
 * alternate poll and perform until idle.
 */
#include "outside/miravon/soap_batch.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>

#include "outside/miravon/answer_filter.h"
#include "outside/miravon/device_queries.h"
#include "outside/miravon/found_record.h"

namespace miravon {

namespace {

// Cap on one answer, 1 << 20 = 1048576 bytes; collect refuses anything past it.
constexpr size_t kMaxAnswerBytes = 1 << 20;

bool reachesThisHost(const curl_sockaddr* a) {
  if (a->family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a->addr);
    return isThisHostAddress(ntohl(in->sin_addr.s_addr));
  }
  if (a->family == AF_INET6) {
    const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(&a->addr)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&in6) || IN6_IS_ADDR_UNSPECIFIED(&in6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&in6)) {
      const uint8_t* b = in6.s6_addr;
      return isThisHostAddress(static_cast<uint32_t>(b[12]) << 24 | static_cast<uint32_t>(b[13]) << 16 |
                               static_cast<uint32_t>(b[14]) << 8 | b[15]);
    }
  }
  return false;
}

// A device service URL may name a host that resolves to this machine; such a connection is never
// opened, so a forged answer cannot turn the search against local services.
curl_socket_t openDeviceSocket(void*, curlsocktype purpose, curl_sockaddr* address) {
  // Only the main connection socket is vetted; returning CURL_SOCKET_BAD makes libcurl fail the
  // connect, so the device ends as unreached. SOCK_CLOEXEC keeps the socket out of child
  // processes.
  if (purpose == CURLSOCKTYPE_IPCXN && reachesThisHost(address)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

// One slot's live transfer. It holds the easy handle, its header list, the request body libcurl
// posts from (CURLOPT_POSTFIELDS does not copy it), the growing answer, the device and the running
// step.
struct CSoapBatch::Transfer {
  Transfer(CURLM* m, size_t s) : multi(m), slot(s), easy(curl_easy_init()) {}
  ~Transfer() { detach(); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // attached guards against removing a handle twice; perform detaches before a handle is reused
  // for the next step, and the destructor detaches before the easy handle is cleaned up.
  void detach() {
    if (attached) curl_multi_remove_handle(multi, easy.get());
    attached = false;
  }

  static size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Returning fewer bytes than offered makes libcurl abort with a write error, so an oversized
    // answer counts as not reached.
    if (t->answer.size() + n > kMaxAnswerBytes) return 0;  // aborts a runaway answer
    t->answer.append(data, n);
    return n;
  }

  CURLM* multi;
  size_t slot;
  CurlEasy easy;
  CurlList headers;
  std::string request;
  std::string answer;
  std::unique_ptr<DeviceQuery> device;
  Step step = Step::Interfaces;
  bool attached = false;
};

CSoapBatch::CSoapBatch(SoapBatchLimits limits) : limits_(limits), multi_(curl_multi_init()) {
  // Zero places would never start a device, so at least one is kept.
  if (limits_.maxActive == 0) limits_.maxActive = 1;
  if (multi_) curl_multi_setopt(multi_.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(limits_.maxActive));
  slots_.resize(limits_.maxActive);
  // Pushed in descending order so back() hands out slot 0 first: with maxActive 3, freeSlots_ is
  // {2, 1, 0}.
  for (size_t i = limits_.maxActive; i > 0; --i) freeSlots_.push_back(i - 1);
}

CSoapBatch::~CSoapBatch() = default;

void CSoapBatch::add(std::unique_ptr<DeviceQuery> device) { waiting_.push_back(std::move(device)); }

void CSoapBatch::poll(std::span<curl_waitfd> extra, int timeoutMs) {
  curl_multi_poll(multi_.get(), extra.data(), static_cast<unsigned>(extra.size()), timeoutMs, nullptr);
}

// Returns false when the header list or the attachment fails, and the caller then finishes the
// device. Clearing the answer keeps the gateway answer from being appended to the interfaces one.
bool CSoapBatch::startStep(Transfer& t, Step step) {
  t.step = step;
  t.answer.clear();
  const char* operation = step == Step::Interfaces ? "GetNetworkInterfaces" : "GetNetworkDefaultGateway";
  t.request = buildDeviceRequest(operation, std::nullopt);
  std::string contentType =
      "Content-Type: application/soap+xml; charset=utf-8; action=\"" + deviceAction(operation) + "\"";
  curl_slist* list = curl_slist_append(nullptr, contentType.c_str());
  if (list) {
    // An empty Expect header stops libcurl waiting for 100-continue; if it cannot be added, the
    // content type alone is sent.
    if (curl_slist* more = curl_slist_append(list, "Expect:")) list = more;
  }
  t.headers.reset(list);
  if (!list) return false;
  CURL* e = t.easy.get();
  curl_easy_setopt(e, CURLOPT_URL, t.device->url.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");  // devices are on the local network
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, openDeviceSocket);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.c_str());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(t.request.size()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.queryTimeoutMs));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.queryTimeoutMs));
  // Devices use self-signed certificates; the search reads no secret.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  if (curl_multi_add_handle(multi_.get(), e) != CURLM_OK) return false;
  t.attached = true;
  return true;
}

// Slot and device are taken out first because resetting the slot destroys t, which must not be
// touched afterwards. The slot is free again before done runs.
void CSoapBatch::finish(Transfer& t, const Done& done) {
  std::unique_ptr<DeviceQuery> device = std::move(t.device);
  size_t slot = t.slot;
  slots_[slot].reset();  // releases the transfer's handles
  freeSlots_.push_back(slot);
  --active_;
  done(*device);
}

// Waiting devices start in arrival order until slots run out or stop is set. Past closesAt_, each
// waiting device goes straight to done unqueried. A device whose handle or first request cannot be
// set up is finished at once, and its slot serves the next device.
void CSoapBatch::startWaiting(const Done& done, const std::atomic<bool>& stop) {
  while (!waiting_.empty() && !stop) {
    if (Clock::now() >= closesAt_) {
      std::unique_ptr<DeviceQuery> device = std::move(waiting_.front());
      waiting_.pop_front();
      done(*device);
      continue;
    }
    if (freeSlots_.empty()) return;
    size_t slot = freeSlots_.back();
    freeSlots_.pop_back();
    slots_[slot] = std::make_unique<Transfer>(multi_.get(), slot);
    Transfer& t = *slots_[slot];
    t.device = std::move(waiting_.front());
    waiting_.pop_front();
    ++active_;
    if (!t.easy || !startStep(t, Step::Interfaces)) finish(t, done);
  }
}

void CSoapBatch::perform(const Done& done, const std::atomic<bool>& stop) {
  startWaiting(done, stop);
  int running = 0;
  curl_multi_perform(multi_.get(), &running);
  int left = 0;
  while (!stop) {
    CURLMsg* msg = curl_multi_info_read(multi_.get(), &left);
    if (!msg) break;
    // Only finished transfers matter; CURLINFO_PRIVATE maps the easy handle back to its Transfer.
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
    if (!t) continue;
    // Any HTTP answer counts as reached, whatever its status; the apply functions judge the body.
    const bool reached = msg->data.result == CURLE_OK;
    // A handle must leave the multi before it can be added again for the gateway step.
    t->detach();
    if (reached) {
      if (t->step == Step::Interfaces)
        applyInterfacesAnswer(t->device->record, t->answer, t->device->address);
      else
        applyGatewayAnswer(t->device->record, t->answer);
    }
    // A device that could not be reached at all is not asked a second time.
    if (reached && t->step == Step::Interfaces && Clock::now() < closesAt_ && startStep(*t, Step::Gateway)) continue;
    finish(*t, done);
  }
  // Fills the slots freed above; these transfers advance on the next perform.
  startWaiting(done, stop);
}

}  // namespace miravon
