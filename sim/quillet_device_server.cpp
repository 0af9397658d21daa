/*
 * Serves one TCP connection per client for a simulated device's Quillet service. serve wires a
 * QuilletConnection to the connection loop: received bytes are cut into frames, each frame goes to
 * handle, and a timed tick calls advanceWriting at the time nextStep offers. Every request but
 * login needs a successful login first. A complete package whose digest matches is handed to
 * keepPackage and then starts the device's scripted writing reports. Device settings are read
 * again from the fleet on each request, because a device can move.
 */
#include "sim/quillet_device_server.h"

#include <functional>

#include "outside/quillet/quillet_wire.h"
#include "platform/ipv4.h"
#include "sim/network_change.h"
#include "sim/package_upload.h"

namespace sim {

namespace qw = quillet::wire;

namespace {

using Clock = std::chrono::steady_clock;

// Event text for a result code; kBadRequest and any other unlisted code fall to "bad-request".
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
  using Keep = std::function<void(std::vector<uint8_t>)>;
  QuilletConnection(platform::SocketHandle s, Fleet& fleet, size_t index, Keep keep)
      : s_(s), fleet_(fleet), index_(index), keep_(std::move(keep)) {}

  // False when the connection must end.
  bool handle(const qw::Frame& f);
  // Sends the writing reports that are due; false when the connection must end.
  bool advanceWriting();
  // Empty while no writing script runs, so no timed tick is asked for.
  std::optional<Clock::time_point> nextStep() const { return writing_ ? std::optional(nextStep_) : std::nullopt; }
  // Formats the address current at each call, because a network change can move the device.
  std::string device() const { return platform::formatIpv4(fleet_.copyOf(index_).address); }

 private:
  bool send(uint16_t type, uint16_t seq, std::vector<uint8_t> payload) {
    auto bytes = qw::encode({type, seq, std::move(payload)});
    return platform::sendAll(s_, bytes);
  }
  // Echoes the request's type with the reply bit set and its sequence number, followed by the
  // result and the optional rest.
  bool reply(const qw::Frame& f, uint32_t result, std::span<const uint8_t> rest = {}) {
    return send(static_cast<uint16_t>(f.type | qw::kReplyBit), f.seq, qw::encodeResult(result, rest));
  }
  // Unsolicited progress reports carry sequence 0.
  bool status(qw::StatusKind kind, int32_t value) { return send(qw::kStatus, 0, qw::encodeStatus({kind, value})); }
  bool login(const qw::Frame& f);
  bool setNet(const qw::Frame& f);
  bool begin(const qw::Frame& f);
  bool data(const qw::Frame& f);
  bool end(const qw::Frame& f);

  platform::SocketHandle s_;
  Fleet& fleet_;
  size_t index_;
  Keep keep_;
  bool loggedIn_ = false;
  PackageUpload upload_;
  bool writing_ = false;
  size_t step_ = 0;
  Clock::time_point nextStep_;
};

bool QuilletConnection::handle(const qw::Frame& f) {
  // Login is taken in any state, so a failed repeat login ends even a logged-in connection.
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
  // Checks run in order: a malformed payload, then a device that refuses every login, then the
  // credentials.
  if (!r)
    result = qw::kBadRequest;
  else if (d.quilletRefuseLogin)
    result = qw::kRefused;
  else if (r->user != d.quilletUser || r->password != d.quilletPassword)
    result = qw::kBadCredentials;
  loggedIn_ = result == qw::kOk;
  // With an unreadable payload the event shows user "-", flag 0 and web_port 0.
  emitEvent("quillet-login device=" + platform::formatIpv4(d.address) + " user=" + eventToken(r ? r->user : "") +
            " flag=" + std::to_string(r ? r->flag : 0) + " web_port=" + std::to_string(r ? r->webPort : 0) +
            " result=" + resultName(result));
  if (!reply(f, result)) return false;
  return loggedIn_;  // a refused client is sent away
}

bool QuilletConnection::setNet(const qw::Frame& f) {
  auto p = qw::parseNetParams(f.payload);
  // Ports must be 1..65535; a zero or larger port is answered kBadRequest and the settings stay as
  // they are.
  if (!p || p->httpPort == 0 || p->httpPort > 65535 || p->rtspPort == 0 || p->rtspPort > 65535)
    return reply(f, qw::kBadRequest);
  // The reply goes out before the change, since the change moves the device and ends this session.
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
  // Zero size counts as malformed; a running upload or writing script answers kBusy before the
  // size is checked against kMaxPackage.
  if (!b || b->size == 0)
    result = qw::kBadRequest;
  else if (upload_.active() || writing_)
    result = qw::kBusy;
  else if (b->size > QuilletDeviceServer::kMaxPackage)
    result = qw::kTooLarge;
  // Every begin is logged, refused ones included.
  emitEvent("quillet-upload-begin device=" + device() + " name=" + eventToken(b ? b->name : "") +
            " size=" + std::to_string(b ? b->size : 0) + " result=" + resultName(result));
  if (result == qw::kOk) upload_.begin(b->size, b->name);
  return reply(f, result);
}

bool QuilletConnection::data(const qw::Frame& f) {
  if (!upload_.active()) return true;  // stray data after a failed upload is dropped
  // On overrun add has already abandoned the upload, so later data frames are dropped and end
  // answers kBadRequest; the connection stays open.
  if (!upload_.add(f.payload)) {
    emitEvent("quillet-upload-overrun device=" + device() + " size=" + std::to_string(upload_.size()));
    return status(qw::kFailed, qw::kBadRequest);
  }
  // Read on each chunk, so a changed setting applies at once: with stopAfter 1000 and 512-byte
  // chunks the link drops after the second chunk, at 1024 bytes, with no status sent.
  uint32_t stopAfter = fleet_.copyOf(index_).quilletStopAfter;
  if (stopAfter > 0 && upload_.received() >= stopAfter) {
    emitEvent("quillet-dropped device=" + device() + " received=" + std::to_string(upload_.received()));
    return false;
  }
  // Reports the running total of bytes received, not the size of this chunk.
  return status(qw::kReceived, static_cast<int32_t>(upload_.received()));
}

bool QuilletConnection::end(const qw::Frame& f) {
  if (!upload_.active()) return reply(f, qw::kBadRequest);
  // A missing or unreadable claimed digest makes the upload not intact.
  PackageUpload::Ended e = upload_.end(qw::parseUpgradeEnd(f.payload));
  emitEvent("quillet-upload device=" + device() + " name=" + eventToken(upload_.name()) +
            " bytes=" + std::to_string(e.bytes.size()) + " sha256=" + devlink::toHex(e.digest) +
            " intact=" + (e.intact ? "1" : "0"));
  // Complete but unmatched bytes answer kDigestMismatch and a short upload answers kBadRequest; in
  // both cases the bytes are dropped.
  if (!e.intact) return reply(f, e.complete ? qw::kDigestMismatch : qw::kBadRequest);
  // Writing starts only after the package is kept; setting nextStep_ to now lets the first report
  // go out on the next tick.
  keep_(std::move(e.bytes));
  writing_ = true;
  step_ = 0;
  nextStep_ = Clock::now();
  return reply(f, qw::kOk);
}

bool QuilletConnection::advanceWriting() {
  // Sends at most one report per call, once its time has come. With progress {0, 50, 100} and 200
  // ms steps, reports go out at 0, 200 and 400 ms and the outcome at 600 ms; an empty script goes
  // straight to the outcome.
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
  // Devices with the service off get no listening port.
  if (!d.quillet) return std::nullopt;
  return static_cast<uint16_t>(d.quilletPort);
}

void QuilletDeviceServer::serve(platform::SocketHandle s, size_t deviceIndex) {
  // The connection, reader and callbacks all live on this stack frame for the whole connection,
  // which is why the lambdas capture by reference.
  QuilletConnection conn(s, *fleet_, deviceIndex, [this, deviceIndex](std::vector<uint8_t> bytes) {
    keepPackage(deviceIndex, std::move(bytes));
  });
  qw::FrameReader reader;
  runConnection(s, {.received =
                        [&](std::span<const uint8_t> bytes) {
                          return takeFrames<qw::Frame>(
                              reader, bytes, [&](const qw::Frame& f) { return conn.handle(f); }, conn.device());
                        },
                    .tick = [&] { return conn.advanceWriting(); },
                    .nextTick = [&] { return conn.nextStep(); }});
}

}  // namespace sim
