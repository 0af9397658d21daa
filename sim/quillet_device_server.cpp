#include "sim/quillet_device_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "outside/devlink/sha256_digest.h"
#include "outside/quillet/quillet_wire.h"
#include "platform/ipv4.h"
#include "sim/network_change.h"

namespace sim {

namespace qw = quillet::wire;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kIdleLimit = std::chrono::seconds(60);

std::string token(const std::string& text) {
  std::string out;
  for (char c : text) out += (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) ? '_' : c;
  return out.empty() ? "-" : out;
}

const char* resultName(uint32_t r) {
  switch (r) {
    case qw::kOk:
      return "ok";
    case qw::kBadCredentials:
      return "bad-credentials";
    case qw::kRefused:
      return "refused";
    case qw::kTooLarge:
      return "too-large";
    case qw::kDigestMismatch:
      return "digest-mismatch";
    case qw::kNotLoggedIn:
      return "not-logged-in";
    case qw::kBusy:
      return "busy";
    default:
      return "bad-request";
  }
}

// One connection: the state of its login, upload and writing script.
class QuilletConnection {
 public:
  QuilletConnection(platform::SocketHandle s, Fleet& fleet, size_t index, std::vector<uint8_t>& store,
                    std::mutex& storeLock)
      : s_(s), fleet_(fleet), index_(index), store_(store), storeLock_(storeLock) {}

  // False when the connection must end.
  bool handle(const qw::Frame& f);
  // Sends the writing reports that are due; false when the connection must end.
  bool advanceWriting();
  std::optional<Clock::time_point> nextStep() const { return writing_ ? std::optional(nextStep_) : std::nullopt; }
  std::string device() const { return platform::formatIpv4(fleet_.copyOf(index_).address); }

 private:
  bool send(uint16_t type, uint16_t seq, std::vector<uint8_t> payload) {
    auto bytes = qw::encode({type, seq, std::move(payload)});
    return platform::sendAll(s_, bytes);
  }
  bool reply(const qw::Frame& f, uint32_t result, std::span<const uint8_t> rest = {}) {
    return send(static_cast<uint16_t>(f.type | qw::kReplyBit), f.seq, qw::encodeResult(result, rest));
  }
  bool status(qw::StatusKind kind, int32_t value) { return send(qw::kStatus, 0, qw::encodeStatus({kind, value})); }
  bool login(const qw::Frame& f);
  bool setNet(const qw::Frame& f);
  bool begin(const qw::Frame& f);
  bool data(const qw::Frame& f);
  bool end(const qw::Frame& f);

  platform::SocketHandle s_;
  Fleet& fleet_;
  size_t index_;
  std::vector<uint8_t>& store_;
  std::mutex& storeLock_;
  bool loggedIn_ = false;
  bool uploading_ = false;
  uint32_t size_ = 0;
  std::string packageName_;
  std::vector<uint8_t> received_;
  devlink::Sha256 sha_;
  bool writing_ = false;
  size_t step_ = 0;
  Clock::time_point nextStep_;
};

bool QuilletConnection::handle(const qw::Frame& f) {
  if (f.type == qw::kLogin) return login(f);
  if (!loggedIn_) return reply(f, qw::kNotLoggedIn);
  switch (f.type) {
    case qw::kHeartbeat:
      return reply(f, qw::kOk);
    case qw::kGetNet: {
      SimDevice d = fleet_.copyOf(index_);
      std::vector<uint8_t> rest;
      qw::putNetParams(rest, {d.address, d.mask, d.gateway, d.dns, d.httpPort, d.rtspPort, d.dhcp});
      emitEvent("quillet-get-net device=" + device());
      return reply(f, qw::kOk, rest);
    }
    case qw::kSetNet:
      return setNet(f);
    case qw::kUpgradeBegin:
      return begin(f);
    case qw::kUpgradeData:
      return data(f);
    case qw::kUpgradeEnd:
      return end(f);
    default:
      return reply(f, qw::kBadRequest);  // unknown requests are answered, not fatal
  }
}

bool QuilletConnection::login(const qw::Frame& f) {
  auto r = qw::parseLogin(f.payload);
  SimDevice d = fleet_.copyOf(index_);
  uint32_t result = qw::kOk;
  if (!r)
    result = qw::kBadRequest;
  else if (d.quilletRefuseLogin)
    result = qw::kRefused;
  else if (r->user != d.quilletUser || r->password != d.quilletPassword)
    result = qw::kBadCredentials;
  loggedIn_ = result == qw::kOk;
  emitEvent("quillet-login device=" + platform::formatIpv4(d.address) + " user=" + token(r ? r->user : "") +
            " flag=" + std::to_string(r ? r->flag : 0) + " web_port=" + std::to_string(r ? r->webPort : 0) +
            " result=" + resultName(result));
  if (!reply(f, result)) return false;
  return loggedIn_;  // a refused client is sent away
}

bool QuilletConnection::setNet(const qw::Frame& f) {
  auto p = qw::parseNetParams(f.payload);
  if (!p || p->httpPort == 0 || p->httpPort > 65535 || p->rtspPort == 0 || p->rtspPort > 65535)
    return reply(f, qw::kBadRequest);
  if (!reply(f, qw::kOk)) return false;
  NetworkChange change;
  change.address = p->address;
  change.mask = p->mask;
  change.gateway = p->gateway;
  change.dns = p->dns;
  change.httpPort = p->httpPort;
  change.rtspPort = p->rtspPort;
  change.dhcp = p->dhcp;
  applyNetworkChange(fleet_, index_, change, "quillet");
  return false;  // the device restarts its network: the session ends
}

bool QuilletConnection::begin(const qw::Frame& f) {
  auto b = qw::parseUpgradeBegin(f.payload);
  uint32_t result = qw::kOk;
  if (!b || b->size == 0)
    result = qw::kBadRequest;
  else if (uploading_ || writing_)
    result = qw::kBusy;
  else if (b->size > QuilletDeviceServer::kMaxPackage)
    result = qw::kTooLarge;
  emitEvent("quillet-upload-begin device=" + device() + " name=" + token(b ? b->name : "") +
            " size=" + std::to_string(b ? b->size : 0) + " result=" + resultName(result));
  if (result == qw::kOk) {
    uploading_ = true;
    size_ = b->size;
    packageName_ = b->name;
    received_.clear();
    received_.reserve(size_);
    sha_.finish();  // starts over
  }
  return reply(f, result);
}

bool QuilletConnection::data(const qw::Frame& f) {
  if (!uploading_) return true;  // stray data after a failed upload is dropped
  if (received_.size() + f.payload.size() > size_) {
    uploading_ = false;
    emitEvent("quillet-upload-overrun device=" + device() + " size=" + std::to_string(size_));
    return status(qw::kFailed, qw::kBadRequest);
  }
  received_.insert(received_.end(), f.payload.begin(), f.payload.end());
  sha_.update(f.payload);
  uint32_t stopAfter = fleet_.copyOf(index_).quilletStopAfter;
  if (stopAfter > 0 && received_.size() >= stopAfter) {
    emitEvent("quillet-dropped device=" + device() + " received=" + std::to_string(received_.size()));
    return false;
  }
  return status(qw::kReceived, static_cast<int32_t>(received_.size()));
}

bool QuilletConnection::end(const qw::Frame& f) {
  if (!uploading_) return reply(f, qw::kBadRequest);
  uploading_ = false;
  auto claimed = qw::parseUpgradeEnd(f.payload);
  devlink::Digest digest = sha_.finish();
  bool complete = received_.size() == size_;
  bool intact = complete && claimed && *claimed == digest;
  emitEvent("quillet-upload device=" + device() + " name=" + token(packageName_) + " bytes=" +
            std::to_string(received_.size()) + " sha256=" + devlink::toHex(digest) + " intact=" + (intact ? "1" : "0"));
  if (!intact) return reply(f, complete ? qw::kDigestMismatch : qw::kBadRequest);
  {
    std::lock_guard guard(storeLock_);
    store_ = std::move(received_);
  }
  received_.clear();
  writing_ = true;
  step_ = 0;
  nextStep_ = Clock::now();
  return reply(f, qw::kOk);
}

bool QuilletConnection::advanceWriting() {
  if (!writing_ || Clock::now() < nextStep_) return true;
  SimDevice d = fleet_.copyOf(index_);
  if (step_ < d.quilletProgress.size()) {
    int value = d.quilletProgress[step_++];
    nextStep_ = Clock::now() + std::chrono::milliseconds(d.quilletStepMs);
    return status(qw::kWriting, value);
  }
  writing_ = false;
  emitEvent("quillet-upgrade-result device=" + device() + " result=" + (d.quilletUpgradeFails ? "failed" : "done"));
  return d.quilletUpgradeFails ? status(qw::kFailed, qw::kRefused) : status(qw::kFinished, 0);
}

}  // namespace

std::optional<uint16_t> QuilletDeviceServer::servicePort(const SimDevice& d) const {
  if (!d.quillet) return std::nullopt;
  return static_cast<uint16_t>(d.quilletPort);
}

std::vector<uint8_t> QuilletDeviceServer::package(size_t deviceIndex) {
  std::lock_guard guard(packagesLock_);
  auto it = packages_.find(deviceIndex);
  return it == packages_.end() ? std::vector<uint8_t>{} : it->second;
}

void QuilletDeviceServer::serve(platform::SocketHandle s, size_t deviceIndex) {
  platform::setSendTimeout(s, 5000);
  std::vector<uint8_t>* store;
  {
    std::lock_guard guard(packagesLock_);
    store = &packages_[deviceIndex];  // map nodes stay put
  }
  QuilletConnection conn(s, *fleet_, deviceIndex, *store, packagesLock_);
  qw::FrameReader reader;
  auto lastHeard = Clock::now();
  uint8_t buffer[64 * 1024];
  while (!stopping_) {
    int waitMs = 100;
    if (auto next = conn.nextStep()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
      waitMs = static_cast<int>(std::clamp<long long>(left, 0, 100));
    }
    pollfd p{s, POLLIN, 0};
    int n = ::poll(&p, 1, waitMs);
    if (n > 0) {
      ssize_t got = ::recv(s, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      lastHeard = Clock::now();
      reader.append({buffer, static_cast<size_t>(got)});
      qw::Frame f;
      qw::Decoded d;
      while ((d = reader.next(f)) == qw::Decoded::Frame)
        if (!conn.handle(f)) return;
      if (d == qw::Decoded::Malformed) {
        emitEvent("quillet-malformed device=" + conn.device());
        return;
      }
    }
    if (!conn.advanceWriting()) return;
    if (Clock::now() - lastHeard > kIdleLimit) return;
  }
}

}  // namespace sim
