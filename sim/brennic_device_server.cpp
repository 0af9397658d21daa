/*
 * Serves Brennic's protocol for one simulated device per connection. serve builds a
 * BrennicConnection and sends the challenge nonce first. It then passes received bytes through a
 * FrameReader to handle, which routes each frame; a handler returns false to stop serving the
 * connection. Only login is answered until a login succeeds. An update runs begin, data and end
 * through PackageUpload, and a verified package reaches keepPackage through the Keep callback
 * unless the device is scripted to fail. Device settings are re-read from the fleet on each use.
 */
#include "sim/brennic_device_server.h"

#include <algorithm>
#include <functional>
#include <random>

#include "outside/brennic/brennic_wire.h"
#include "platform/ipv4.h"
#include "sim/package_upload.h"

namespace sim {

namespace bw = brennic::wire;

namespace {

// The serial is "SN" followed by the MAC without colons: "00:11:22:33:44:55" becomes
// "SN001122334455".
std::string serialOf(const SimDevice& d) {
  std::string mac = d.formattedMac();
  mac.erase(std::remove(mac.begin(), mac.end(), ':'), mac.end());
  return "SN" + mac;
}

class BrennicConnection {
 public:
  using Keep = std::function<void(std::vector<uint8_t>)>;
  BrennicConnection(platform::SocketHandle s, Fleet& fleet, size_t index, Keep keep)
      : s_(s), fleet_(fleet), index_(index), keep_(std::move(keep)) {
    // Each connection gets a fresh nonce, with each byte taken from the low byte of one
    // random_device draw.
    std::random_device random;
    for (uint8_t& b : nonce_) b = static_cast<uint8_t>(random() & 0xFF);
  }

  // The challenge must go out before any frame is handled, because the login digest is checked
  // against this nonce.
  bool greet() { return send(bw::kChallenge, 0, {nonce_.begin(), nonce_.end()}); }
  bool handle(const bw::Frame& f);
  std::string device() const { return platform::formatIpv4(fleet_.copyOf(index_).address); }

 private:
  bool send(uint32_t command, uint32_t seq, std::vector<uint8_t> body) {
    return platform::sendAll(s_, bw::encode({command, seq, std::move(body)}));
  }
  // A reply echoes the command with the reply bit set and the request's sequence number. The
  // status comes first, then any extra body.
  bool reply(const bw::Frame& f, uint32_t status, std::span<const uint8_t> rest = {}) {
    return send(f.command | bw::kReplyBit, f.seq, bw::encodeStatus(status, rest));
  }
  // Notices are unsolicited and always carry sequence 0.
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
  Keep keep_;
  bw::Nonce nonce_{};
  bool loggedIn_ = false;
  PackageUpload upload_;
};

bool BrennicConnection::handle(const bw::Frame& f) {
  if (f.command == bw::kLogin) return login(f);
  // A later failed login clears loggedIn_, which locks the client out again.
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
  // Succeeds only when the body parses, the user matches, and the digest equals the one computed
  // from this connection's nonce and the device's password.
  bool ok = l && l->user == d.brennicUser && l->digest == bw::loginDigest(nonce_, d.brennicUser, d.brennicPassword);
  loggedIn_ = ok;
  emitEvent("brennic-login device=" + platform::formatIpv4(d.address) + " user=" + eventToken(l ? l->user : "") +
            " result=" + (ok ? "ok" : "denied"));
  if (!reply(f, ok ? bw::kOk : bw::kDenied)) return false;
  return ok;  // a refused client is sent away
}

bool BrennicConnection::begin(const bw::Frame& f) {
  auto b = bw::parseUpdateBegin(f.body);
  uint32_t status = bw::kOk;
  // The checks run in order: a malformed body or zero size gives BadRequest, an upload already
  // running gives Busy, and anything above kMaxPackage gives TooLarge. Refused attempts are logged
  // too.
  if (!b || b->size == 0)
    status = bw::kBadRequest;
  else if (upload_.active())
    status = bw::kBusy;
  else if (b->size > BrennicDeviceServer::kMaxPackage)
    status = bw::kTooLarge;
  emitEvent("brennic-update-begin device=" + device() + " name=" + eventToken(b ? b->name : "") +
            " size=" + std::to_string(b ? b->size : 0) + " status=" + std::to_string(status));
  if (status == bw::kOk) upload_.begin(b->size, b->name);
  return reply(f, status);
}

bool BrennicConnection::data(const bw::Frame& f) {
  // Returning true keeps the connection open.
  if (!upload_.active()) return true;  // stray data after a failed update is dropped
  // A refused chunk is reported through a notice rather than a reply, and the connection stays
  // open.
  if (!upload_.add(f.body)) {
    emitEvent("brennic-update-overrun device=" + device() + " size=" + std::to_string(upload_.size()));
    return notice(bw::kUpdateFailed, bw::kBadRequest);
  }
  uint32_t stopAfter = fleet_.copyOf(index_).brennicStopAfter;
  // A nonzero brennicStopAfter cuts the connection once that many bytes have arrived. With 4096
  // and 1024-byte chunks, it drops after the fourth chunk.
  if (stopAfter > 0 && upload_.received() >= stopAfter) {
    emitEvent("brennic-dropped device=" + device() + " received=" + std::to_string(upload_.received()));
    return false;
  }
  return notice(bw::kReceived, static_cast<int32_t>(upload_.received()));
}

bool BrennicConnection::end(const bw::Frame& f) {
  if (!upload_.active()) return reply(f, bw::kBadRequest);
  PackageUpload::Ended e = upload_.end(bw::parseDigest(f.body));
  emitEvent("brennic-upload device=" + device() + " name=" + eventToken(upload_.name()) +
            " bytes=" + std::to_string(e.bytes.size()) + " sha256=" + devlink::toHex(e.digest) +
            " intact=" + (e.intact ? "1" : "0"));
  // A complete upload with a wrong digest gets DigestMismatch; anything else not intact gets
  // BadRequest.
  if (!e.intact) return reply(f, e.complete ? bw::kDigestMismatch : bw::kBadRequest);
  // The transfer is acknowledged first, and the scripted outcome follows as a notice. A failing
  // device never keeps the package.
  if (!reply(f, bw::kOk)) return false;
  bool fails = fleet_.copyOf(index_).brennicUpdateFails;
  emitEvent("brennic-update-result device=" + device() + " result=" + (fails ? "failed" : "done"));
  if (fails) return notice(bw::kUpdateFailed, bw::kRejected);
  keep_(std::move(e.bytes));
  return notice(bw::kUpdateDone, 0) && notice(bw::kMessage, 1, "package installed");
}

}  // namespace

std::optional<uint16_t> BrennicDeviceServer::servicePort(const SimDevice& d) const {
  // Devices with brennic off get no port.
  if (!d.brennic) return std::nullopt;
  return static_cast<uint16_t>(d.brennicPort);
}

void BrennicDeviceServer::serve(platform::SocketHandle s, size_t deviceIndex) {
  // The callback captures the server and the index, so the connection hands packages back without
  // knowing the server.
  BrennicConnection conn(s, *fleet_, deviceIndex, [this, deviceIndex](std::vector<uint8_t> bytes) {
    keepPackage(deviceIndex, std::move(bytes));
  });
  if (!conn.greet()) return;
  bw::FrameReader reader;
  runConnection(s, {.received = [&](std::span<const uint8_t> bytes) {
                  return takeFrames<bw::Frame>(
                      reader, bytes, [&](const bw::Frame& f) { return conn.handle(f); }, conn.device());
                }});
}

}  // namespace sim
