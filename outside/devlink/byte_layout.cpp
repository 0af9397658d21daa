/*
 * Implements the little-endian writers and the bounds-checked ByteReader. Each reader method first
 * calls take, which fails when fewer bytes remain than asked and then fails every later read as
 * well.
 */
#include "outside/devlink/byte_layout.h"

#include <cstring>

namespace devlink {

void putU16(std::vector<uint8_t>& out, uint16_t v) {
  // Low byte first: 0x1234 is written as 0x34, 0x12.
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  // 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

void putText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
  // A zero width writes nothing, not even a terminator.
  if (width == 0) return;
  // With width 4, "hello" is written as "hel" and one zero; at least one zero always ends the
  // field.
  size_t n = std::min(text.size(), width - 1);
  // A text with an embedded zero ends there, as it would on the device.
  size_t zero = text.find('\0');
  if (zero != std::string::npos) n = std::min(n, zero);
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  out.insert(out.end(), width - n, 0);
}

void putBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool ByteReader::take(size_t count) {
  // pos_ never passes the end, so the subtraction cannot wrap and a count of any size is checked
  // safely.
  if (!ok_ || data_.size() - pos_ < count) {
    ok_ = false;
    return false;
  }
  return true;
}

std::optional<uint32_t> ByteReader::u32() {
  if (!take(4)) return std::nullopt;
  uint32_t v = getU32(data_.data() + pos_);
  pos_ += 4;
  return v;
}

std::optional<uint8_t> ByteReader::u8() {
  if (!take(1)) return std::nullopt;
  return data_[pos_++];
}

std::optional<std::string> ByteReader::text(size_t width) {
  if (!take(width)) return std::nullopt;
  const char* p = reinterpret_cast<const char*>(data_.data() + pos_);
  // A field with no zero in it yields all width bytes as text.
  size_t n = ::strnlen(p, width);
  pos_ += width;
  return std::string(p, n);
}

std::optional<std::vector<uint8_t>> ByteReader::bytes(size_t count) {
  if (!take(count)) return std::nullopt;
  std::vector<uint8_t> out(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
                           data_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
  pos_ += count;
  return out;
}

bool ByteReader::skip(size_t count) {
  if (!take(count)) return false;
  pos_ += count;
  return true;
}

}  // namespace devlink
