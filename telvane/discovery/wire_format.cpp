/*
 * Builds the discovery requests and checks and reads the replies, using the offsets and widths
 * declared in the header. Each request starts as a zero-filled vector of its fixed size and gets a
 * header and type byte; the parameter query also gets two fixed texts, and a probe gets the
 * sender's address later through writeSenderAddress. A received datagram is first tested by
 * recognizeReply against its path's header and type, and the read helpers then take text and
 * integers from the path's offsets.
 */
#include "telvane/discovery/wire_format.h"

#include <algorithm>
#include <cstring>

#include "platform/ipv4.h"

namespace telvane::wire {

size_t replySize(ReplyPath path) {
  switch (path) {
    case ReplyPath::Old:
      return old_reply::kSize;
    case ReplyPath::Probe:
      return probe_reply::kSize;
    case ReplyPath::Param:
      return param_reply::kSize;
  }
  // Reached only for a value outside the three enumerators, which then has size 0.
  return 0;
}

std::string_view expectedHeader(ReplyPath path) { return path == ReplyPath::Old ? kOldHeader : kNewHeader; }

uint8_t expectedType(ReplyPath path) { return path == ReplyPath::Param ? kTypeParamReply : kTypeReply; }

bool recognizeReply(ReplyPath path, std::span<const uint8_t> datagram) {
  // Reads past the datagram's end give zero, so a short datagram is tested as if it lay in a
  // zero-filled buffer.
  auto byteAt = [&](size_t i) -> uint8_t { return i < datagram.size() ? datagram[i] : 0; };
  std::string_view header = expectedHeader(path);
  // Text up to the first zero must equal the header, and that zero must sit at offset 11.
  for (size_t i = 0; i < header.size(); ++i)
    if (byteAt(i) != static_cast<uint8_t>(header[i])) return false;
  if (byteAt(kHeaderZeroOffset) != 0) return false;
  return byteAt(kTypeOffset) == expectedType(path);
}

void writeHeader(std::span<uint8_t> buffer, std::string_view header, uint8_t type) {
  // The buffer must hold at least kTypeOffset + 1 bytes; both headers are 11 characters, so they
  // end just before kHeaderZeroOffset.
  std::memcpy(buffer.data(), header.data(), header.size());
  buffer[kHeaderZeroOffset] = 0;
  buffer[kTypeOffset] = type;
}

void writeText(std::span<uint8_t> buffer, Field field, std::string_view text) {
  std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(field.offset), field.width, uint8_t{0});
  size_t n = std::min(text.size(), field.width);
  std::memcpy(buffer.data() + field.offset, text.data(), n);
}

void writeSenderAddress(std::span<uint8_t> request, Field field, uint32_t address) {
  writeText(request, field, platform::formatIpv4(address));
}

std::vector<uint8_t> buildOldProbe() {
  std::vector<uint8_t> b(old_probe::kSize, 0);
  writeHeader(b, kOldHeader, kTypeProbe);
  return b;
}

std::vector<uint8_t> buildProbe() {
  std::vector<uint8_t> b(probe::kSize, 0);
  writeHeader(b, kNewHeader, kTypeProbe);
  return b;
}

std::vector<uint8_t> buildParamQuery() {
  std::vector<uint8_t> b(param_query::kSize, 0);
  writeHeader(b, kNewHeader, kTypeParamQuery);
  writeText(b, param_query::kIp, param_query::kIpText);
  writeText(b, param_query::kMac, param_query::kMacText);
  return b;
}

uint32_t readU32BigEndian(std::span<const uint8_t> b, size_t o) {
  // Example: bytes 00 00 1F 90 give 8080.
  return (uint32_t{b[o]} << 24) | (uint32_t{b[o + 1]} << 16) | (uint32_t{b[o + 2]} << 8) | uint32_t{b[o + 3]};
}

int32_t readI32LittleEndian(std::span<const uint8_t> b, size_t o) {
  // Assembled unsigned and then cast, so bytes FF FF FF FF give -1.
  uint32_t v = uint32_t{b[o]} | (uint32_t{b[o + 1]} << 8) | (uint32_t{b[o + 2]} << 16) | (uint32_t{b[o + 3]} << 24);
  return static_cast<int32_t>(v);
}

void writeU32BigEndian(std::span<uint8_t> b, size_t o, uint32_t v) {
  b[o] = static_cast<uint8_t>(v >> 24);
  b[o + 1] = static_cast<uint8_t>(v >> 16);
  b[o + 2] = static_cast<uint8_t>(v >> 8);
  b[o + 3] = static_cast<uint8_t>(v);
}

void writeI32LittleEndian(std::span<uint8_t> b, size_t o, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  b[o] = static_cast<uint8_t>(v);
  b[o + 1] = static_cast<uint8_t>(v >> 8);
  b[o + 2] = static_cast<uint8_t>(v >> 16);
  b[o + 3] = static_cast<uint8_t>(v >> 24);
}

std::string_view readText(std::span<const uint8_t> buffer, size_t offset) {
  if (offset >= buffer.size()) return {};
  const char* start = reinterpret_cast<const char*>(buffer.data() + offset);
  size_t max = buffer.size() - offset;
  // strnlen stops at the buffer's end when no zero follows; the view points into `buffer` and
  // lasts only as long as it does.
  size_t len = strnlen(start, max);
  return {start, len};
}

}  // namespace telvane::wire
