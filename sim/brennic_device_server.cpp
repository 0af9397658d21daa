#include "sim/brennic_device_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "outside/brennic/brennic_wire.h"
#include "outside/devlink/sha256_digest.h"
#include "platform/ipv4.h"

namespace sim {

namespace bw = brennic::wire;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kIdleLimit = std::chrono::seconds(60);

std::string token(const std::string& text) {
  std::string out;
  for (char c : text) out += (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) ? '_' : c;
  return out.empty() ? "-" : out;
}

std::string serialOf(const SimDevice& d) {
  std::string mac = d.formattedMac();
  mac.erase(std::remove(mac.begin(), mac.end(), ':'), mac.end());
  return "SN" + mac;
}

class BrennicConnection {
 public:
  BrennicConnection(platform::SocketHandle s, Fleet& fleet, size_t index, std::vector<uint8_t>& store,
                    std::mutex& storeLock)
      : s_(s), fleet_(fleet), index_(index), store_(store), storeLock_(storeLock) {
    std::random_device random;
    for (uint8_t& b : nonce_) b = static_cast<uint8_t>(random() & 0xFF);
  }

  bool greet() { return send(bw::kChallenge, 0, {nonce_.begin(), nonce_.end()}); }
  bool handle(const bw::Frame& f);
  std::string device() const { return platform::formatIpv4(fleet_.copyOf(index_).address); }

 private:
  bool send(uint32_t command, uint32_t seq, std::vector<uint8_t> body) {
    return platform::sendAll(s_, bw::encode({command, seq, std::move(body)}));
  }
  bool reply(const bw::Frame& f, uint32_t status, std::span<const uint8_t> rest = {}) {
    return send(f.command | bw::kReplyBit, f.seq, bw::encodeStatus(status, rest));
  }
  bool notice(bw::NoticeKind kind, int32_t value, const std::string& text = "") {
    return send(bw::kNotice, 0, bw::encodeNotice({kind, value, text}));
  }
  bool login(const bw::Frame& f);
  bool begin(const bw::Frame& f);
  bool data(const bw::Frame& f);
  bool end(const bw::Frame& f);

  platform::SocketHandle s_;
  Fleet& fleet_;
  size_t index_;
  std::vector<uint8_t>& store_;
  std::mutex& storeLock_;
  bw::Nonce nonce_{};
  bool loggedIn_ = false;
  bool updating_ = false;
  uint32_t size_ = 0;
  std::string packageName_;
  std::vector<uint8_t> received_;
  devlink::Sha256 sha_;
};

bool BrennicConnection::handle(const bw::Frame& f) {
  if (f.command == bw::kLogin) return login(f);
  if (!loggedIn_) return reply(f, bw::kNotLoggedIn);
  switch (f.command) {
    case bw::kKeepalive:
      return reply(f, bw::kOk);
    case bw::kInfo: {
      SimDevice d = fleet_.copyOf(index_);
      emitEvent("brennic-info device=" + device());
      return reply(f, bw::kOk,
                   bw::encodeInfo({d.name, d.kind, d.firmware, serialOf(d), d.address, d.channels, d.type}));
    }
    case bw::kUpdateBegin:
      return begin(f);
    case bw::kUpdateData:
      return data(f);
    case bw::kUpdateEnd:
      return end(f);
    default:
      return reply(f, bw::kBadRequest);
  }
}

bool BrennicConnection::login(const bw::Frame& f) {
  auto l = bw::parseLogin(f.body);
  SimDevice d = fleet_.copyOf(index_);
  bool ok = l && l->user == d.brennicUser && l->digest == bw::loginDigest(nonce_, d.brennicUser, d.brennicPassword);
  loggedIn_ = ok;
  emitEvent("brennic-login device=" + platform::formatIpv4(d.address) + " user=" + token(l ? l->user : "") +
            " result=" + (ok ? "ok" : "denied"));
  if (!reply(f, ok ? bw::kOk : bw::kDenied)) return false;
  return ok;  // a refused client is sent away
}

bool BrennicConnection::begin(const bw::Frame& f) {
  auto b = bw::parseUpdateBegin(f.body);
  uint32_t status = bw::kOk;
  if (!b || b->size == 0)
    status = bw::kBadRequest;
  else if (updating_)
    status = bw::kBusy;
  else if (b->size > BrennicDeviceServer::kMaxPackage)
    status = bw::kTooLarge;
  emitEvent("brennic-update-begin device=" + device() + " name=" + token(b ? b->name : "") +
            " size=" + std::to_string(b ? b->size : 0) + " status=" + std::to_string(status));
  if (status == bw::kOk) {
    updating_ = true;
    size_ = b->size;
    packageName_ = b->name;
    received_.clear();
    received_.reserve(size_);
    sha_.finish();  // starts over
  }
  return reply(f, status);
}

bool BrennicConnection::data(const bw::Frame& f) {
  if (!updating_) return true;  // stray data after a failed update is dropped
  if (received_.size() + f.body.size() > size_) {
    updating_ = false;
    emitEvent("brennic-update-overrun device=" + device() + " size=" + std::to_string(size_));
    return notice(bw::kUpdateFailed, bw::kBadRequest);
  }
  received_.insert(received_.end(), f.body.begin(), f.body.end());
  sha_.update(f.body);
  uint32_t stopAfter = fleet_.copyOf(index_).brennicStopAfter;
  if (stopAfter > 0 && received_.size() >= stopAfter) {
    emitEvent("brennic-dropped device=" + device() + " received=" + std::to_string(received_.size()));
    return false;
  }
  return notice(bw::kReceived, static_cast<int32_t>(received_.size()));
}

bool BrennicConnection::end(const bw::Frame& f) {
  if (!updating_) return reply(f, bw::kBadRequest);
  updating_ = false;
  auto claimed = bw::parseDigest(f.body);
  devlink::Digest digest = sha_.finish();
  bool complete = received_.size() == size_;
  bool intact = complete && claimed && *claimed == digest;
  emitEvent("brennic-upload device=" + device() + " name=" + token(packageName_) + " bytes=" +
            std::to_string(received_.size()) + " sha256=" + devlink::toHex(digest) + " intact=" + (intact ? "1" : "0"));
  if (!intact) return reply(f, complete ? bw::kDigestMismatch : bw::kBadRequest);
  if (!reply(f, bw::kOk)) return false;
  bool fails = fleet_.copyOf(index_).brennicUpdateFails;
  emitEvent("brennic-update-result device=" + device() + " result=" + (fails ? "failed" : "done"));
  if (fails) return notice(bw::kUpdateFailed, bw::kRejected);
  {
    std::lock_guard guard(storeLock_);
    store_ = std::move(received_);
  }
  received_.clear();
  return notice(bw::kUpdateDone, 0) && notice(bw::kMessage, 1, "package installed");
}

}  // namespace

std::optional<uint16_t> BrennicDeviceServer::servicePort(const SimDevice& d) const {
  if (!d.brennic) return std::nullopt;
  return static_cast<uint16_t>(d.brennicPort);
}

std::vector<uint8_t> BrennicDeviceServer::package(size_t deviceIndex) {
  std::lock_guard guard(packagesLock_);
  auto it = packages_.find(deviceIndex);
  return it == packages_.end() ? std::vector<uint8_t>{} : it->second;
}

void BrennicDeviceServer::serve(platform::SocketHandle s, size_t deviceIndex) {
  platform::setSendTimeout(s, 5000);
  std::vector<uint8_t>* store;
  {
    std::lock_guard guard(packagesLock_);
    store = &packages_[deviceIndex];  // map nodes stay put
  }
  BrennicConnection conn(s, *fleet_, deviceIndex, *store, packagesLock_);
  if (!conn.greet()) return;
  bw::FrameReader reader;
  auto lastHeard = Clock::now();
  uint8_t buffer[64 * 1024];
  while (!stopping_) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      ssize_t got = ::recv(s, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      lastHeard = Clock::now();
      reader.append({buffer, static_cast<size_t>(got)});
      bw::Frame f;
      bw::Decoded d;
      while ((d = reader.next(f)) == bw::Decoded::Frame)
        if (!conn.handle(f)) return;
      if (d == bw::Decoded::Malformed) {
        emitEvent("brennic-malformed device=" + conn.device());
        return;
      }
    }
    if (Clock::now() - lastHeard > kIdleLimit) return;
  }
}

}  // namespace sim
