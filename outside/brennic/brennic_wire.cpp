/*
 * Turns frames and command bodies into bytes and back using devlink's little-endian and
 * fixed-width text helpers. Each encoder has a parser that reads the same fields in the same
 * order; parsers return nullopt when the body is too short and ignore extra bytes after the
 * fields. decode leaves the framing checks to splitFrame and then takes command and seq from the
 * header.
 */
#include "outside/brennic/brennic_wire.h"

#include <algorithm>

#include "outside/devlink/byte_layout.h"
#include "outside/devlink/sha256_digest.h"

namespace brennic::wire {

using devlink::ByteReader;

// The header is the 4-byte magic, then command, seq and body length as 4-byte little-endian words,
// 16 bytes in all.
std::vector<uint8_t> encode(const Frame& frame) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + frame.body.size());
  devlink::putBytes(out, kMagic);
  devlink::putU32(out, frame.command);
  devlink::putU32(out, frame.seq);
  devlink::putU32(out, static_cast<uint32_t>(frame.body.size()));
  devlink::putBytes(out, frame.body);
  return out;
}

Decoded decode(std::span<const uint8_t> bytes, Frame& out, size_t& consumed) {
  // 12 is where encode writes the body length inside the 16-byte header.
  static constexpr devlink::FrameLayout kLayout{kMagic, kHeaderSize, 12, kMaxBody};
  std::span<const uint8_t> header, body;
  Decoded d = devlink::splitFrame(kLayout, bytes, header, body, consumed);
  if (d != Decoded::Frame) return d;
  // Command follows the 4-byte magic; seq follows at offset 8.
  out.command = devlink::getU32(header.data() + 4);
  out.seq = devlink::getU32(header.data() + 8);
  out.body.assign(body.begin(), body.end());
  return d;
}

Digest loginDigest(const Nonce& nonce, const std::string& user, const std::string& password) {
  devlink::Sha256 sha;
  sha.update(nonce);
  // For user "op" and password "pw", the hash covers the 16 nonce bytes and then "op:pw".
  std::string rest = user + ":" + password;
  sha.update({reinterpret_cast<const uint8_t*>(rest.data()), rest.size()});
  return sha.finish();
}

std::vector<uint8_t> encodeLogin(const Login& l) {
  std::vector<uint8_t> out;
  // The user name is cut to 39 bytes in its 40-byte field, so a login body is always 72 bytes.
  devlink::putText(out, l.user, kUserWidth);
  devlink::putBytes(out, l.digest);
  return out;
}

std::optional<Login> parseLogin(std::span<const uint8_t> body) {
  ByteReader in(body);
  auto user = in.text(kUserWidth);
  auto digest = in.bytes(32);
  if (!in.ok()) return std::nullopt;
  Login l;
  l.user = *user;
  std::copy(digest->begin(), digest->end(), l.digest.begin());
  return l;
}

std::optional<Nonce> parseChallenge(std::span<const uint8_t> body) {
  // Bytes beyond the first 16 are ignored.
  if (body.size() < kNonceSize) return std::nullopt;
  Nonce n{};
  std::copy(body.begin(), body.begin() + kNonceSize, n.begin());
  return n;
}

std::vector<uint8_t> encodeInfo(const Info& i) {
  std::vector<uint8_t> out;
  // Four 32-byte texts and three words make a 140-byte body.
  devlink::putText(out, i.name, kInfoTextWidth);
  devlink::putText(out, i.model, kInfoTextWidth);
  devlink::putText(out, i.firmware, kInfoTextWidth);
  devlink::putText(out, i.serial, kInfoTextWidth);
  devlink::putU32(out, i.address);
  devlink::putU32(out, static_cast<uint32_t>(i.channels));
  devlink::putU32(out, static_cast<uint32_t>(i.deviceType));
  return out;
}

std::optional<Info> parseInfo(std::span<const uint8_t> body) {
  ByteReader in(body);
  Info i;
  // All fields are read before ok() is checked once: after the first short read the reader is
  // poisoned and every later read is nullopt.
  auto name = in.text(kInfoTextWidth), model = in.text(kInfoTextWidth), firmware = in.text(kInfoTextWidth),
       serial = in.text(kInfoTextWidth);
  auto address = in.u32(), channels = in.u32(), type = in.u32();
  if (!in.ok()) return std::nullopt;
  i.name = *name;
  i.model = *model;
  i.firmware = *firmware;
  i.serial = *serial;
  i.address = *address;
  i.channels = static_cast<int32_t>(*channels);
  i.deviceType = static_cast<int32_t>(*type);
  return i;
}

std::vector<uint8_t> encodeUpdateBegin(const UpdateBegin& b) {
  std::vector<uint8_t> out;
  devlink::putU32(out, b.size);
  // A 4-byte size and a 64-byte name make 68 bytes; longer file names are cut to 63 bytes.
  devlink::putText(out, b.name, kNameWidth);
  return out;
}

std::optional<UpdateBegin> parseUpdateBegin(std::span<const uint8_t> body) {
  ByteReader in(body);
  auto size = in.u32();
  auto name = in.text(kNameWidth);
  if (!in.ok()) return std::nullopt;
  return UpdateBegin{*size, *name};
}

std::optional<Digest> parseDigest(std::span<const uint8_t> body) {
  // 32 is the SHA-256 size that Digest holds; extra bytes are ignored.
  if (body.size() < 32) return std::nullopt;
  Digest d{};
  std::copy(body.begin(), body.begin() + 32, d.begin());
  return d;
}

std::vector<uint8_t> encodeNotice(const Notice& n) {
  std::vector<uint8_t> out;
  devlink::putU32(out, n.kind);
  devlink::putU32(out, static_cast<uint32_t>(n.value));
  devlink::putText(out, n.text, kNoticeTextWidth);
  return out;
}

std::optional<Notice> parseNotice(std::span<const uint8_t> body) {
  ByteReader in(body);
  auto kind = in.u32();
  auto value = in.u32();
  if (!in.ok()) return std::nullopt;
  Notice n{*kind, static_cast<int32_t>(*value), ""};
  // The text is optional: a device may send the two words alone.
  if (in.remaining() >= kNoticeTextWidth) n.text = *in.text(kNoticeTextWidth);
  return n;
}

std::vector<uint8_t> encodeStatus(uint32_t status, std::span<const uint8_t> rest) {
  std::vector<uint8_t> out;
  devlink::putU32(out, status);
  devlink::putBytes(out, rest);
  return out;
}

std::optional<uint32_t> parseStatus(std::span<const uint8_t> body) {
  ByteReader in(body);
  // Bytes after the status word are left for the caller; request hands them out as rest.
  return in.u32();
}

}  // namespace brennic::wire
