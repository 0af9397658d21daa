#include "outside/quillet/quillet_wire.h"

#include <algorithm>

#include "outside/devlink/byte_layout.h"

namespace quillet::wire {

using devlink::ByteReader;

std::vector<uint8_t> encode(const Frame& frame) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + frame.payload.size());
  devlink::putBytes(out, kMagic);
  devlink::putU16(out, frame.type);
  devlink::putU16(out, frame.seq);
  devlink::putU32(out, static_cast<uint32_t>(frame.payload.size()));
  devlink::putBytes(out, frame.payload);
  return out;
}

Decoded decode(std::span<const uint8_t> bytes, Frame& out, size_t& consumed) {
  static constexpr devlink::FrameLayout kLayout{kMagic, kHeaderSize, 8, kMaxPayload};
  std::span<const uint8_t> header, payload;
  Decoded d = devlink::splitFrame(kLayout, bytes, header, payload, consumed);
  if (d != Decoded::Frame) return d;
  out.type = devlink::getU16(header.data() + 4);
  out.seq = devlink::getU16(header.data() + 6);
  out.payload.assign(payload.begin(), payload.end());
  return d;
}

std::vector<uint8_t> encodeLogin(const LoginRequest& r) {
  std::vector<uint8_t> out;
  devlink::putText(out, r.user, kUserWidth);
  devlink::putText(out, r.password, kPasswordWidth);
  devlink::putU32(out, r.webPort);
  out.push_back(r.flag);
  out.insert(out.end(), 3, 0);
  return out;
}

std::optional<LoginRequest> parseLogin(std::span<const uint8_t> payload) {
  ByteReader in(payload);
  LoginRequest r;
  auto user = in.text(kUserWidth);
  auto password = in.text(kPasswordWidth);
  auto port = in.u32();
  auto flag = in.u8();
  if (!in.skip(3)) return std::nullopt;  // the padding belongs to the record too
  r.user = *user;
  r.password = *password;
  r.webPort = *port;
  r.flag = *flag;
  return r;
}

void putNetParams(std::vector<uint8_t>& out, const NetParams& p) {
  devlink::putU32(out, p.address);
  devlink::putU32(out, p.mask);
  devlink::putU32(out, p.gateway);
  devlink::putU32(out, p.dns);
  devlink::putU32(out, p.httpPort);
  devlink::putU32(out, p.rtspPort);
  out.push_back(p.dhcp ? 1 : 0);
  out.insert(out.end(), 3, 0);
}

std::optional<NetParams> parseNetParams(std::span<const uint8_t> payload) {
  ByteReader in(payload);
  NetParams p;
  auto a = in.u32(), m = in.u32(), g = in.u32(), d = in.u32(), h = in.u32(), r = in.u32();
  auto dhcp = in.u8();
  if (!in.ok() || !in.skip(3)) return std::nullopt;
  p = {*a, *m, *g, *d, *h, *r, *dhcp != 0};
  return p;
}

std::vector<uint8_t> encodeUpgradeBegin(const UpgradeBegin& b) {
  std::vector<uint8_t> out;
  devlink::putU32(out, b.size);
  devlink::putText(out, b.name, kPackageNameWidth);
  return out;
}

std::optional<UpgradeBegin> parseUpgradeBegin(std::span<const uint8_t> payload) {
  ByteReader in(payload);
  UpgradeBegin b;
  auto size = in.u32();
  auto name = in.text(kPackageNameWidth);
  if (!in.ok()) return std::nullopt;
  b.size = *size;
  b.name = *name;
  return b;
}

std::optional<Digest> parseUpgradeEnd(std::span<const uint8_t> payload) {
  if (payload.size() < 32) return std::nullopt;
  Digest d{};
  std::copy(payload.begin(), payload.begin() + 32, d.begin());
  return d;
}

std::vector<uint8_t> encodeStatus(const Status& s) {
  std::vector<uint8_t> out;
  devlink::putU32(out, s.kind);
  devlink::putU32(out, static_cast<uint32_t>(s.value));
  return out;
}

std::optional<Status> parseStatus(std::span<const uint8_t> payload) {
  ByteReader in(payload);
  auto kind = in.u32();
  auto value = in.u32();
  if (!in.ok()) return std::nullopt;
  return Status{*kind, static_cast<int32_t>(*value)};
}

std::vector<uint8_t> encodeResult(uint32_t result, std::span<const uint8_t> rest) {
  std::vector<uint8_t> out;
  devlink::putU32(out, result);
  devlink::putBytes(out, rest);
  return out;
}

std::optional<uint32_t> parseResult(std::span<const uint8_t> payload) {
  ByteReader in(payload);
  return in.u32();
}

}  // namespace quillet::wire
