/*
 * Reads and writes a list's column widths as one hex string in a profile file. The string holds a
 * 32-bit little-endian count, then that many 32-bit little-endian widths, two hex digits per byte.
 * For example, {100, 50} is written as 02000000 64000000 32000000, without the spaces.
 */
#include "telvane/devicelist/saved_column_widths.h"

#include <cstdint>

#include "platform/ini_file.h"

namespace telvane {

namespace {
// An upper bound on the count, so a damaged value cannot ask for a huge list.
constexpr size_t kMaxColumns = 64;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The caller must ensure four bytes from offset; byte i is shifted by 8*i, lowest byte first.
int32_t readI32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
  return static_cast<int32_t>(v);
}
}  // namespace

std::optional<std::vector<int>> parseSavedColumnWidths(std::string_view hexText) {
  // An odd length cannot pair into bytes, and fewer than 8 digits cannot hold the count.
  if (hexText.size() % 2 != 0 || hexText.size() < 8) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(hexText.size() / 2);
  for (size_t i = 0; i < hexText.size(); i += 2) {
    int hi = hexDigit(hexText[i]), lo = hexDigit(hexText[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  const int32_t count = readI32(bytes, 0);
  if (count < 0 || static_cast<size_t>(count) > kMaxColumns) return std::nullopt;
  // The length must match the count exactly, which also keeps every readI32 call below in range.
  if (bytes.size() != 4 + 4 * static_cast<size_t>(count)) return std::nullopt;
  std::vector<int> widths;
  for (int32_t i = 0; i < count; ++i) {
    int32_t w = readI32(bytes, 4 + 4 * static_cast<size_t>(i));
    if (w < 0) return std::nullopt;
    widths.push_back(w);
  }
  return widths;
}

std::string formatSavedColumnWidths(const std::vector<int>& widths) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  auto put = [&out](int32_t value) {
    auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
      auto byte = static_cast<uint8_t>(v >> (8 * i));
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0x0F]);
    }
  };
  put(static_cast<int32_t>(widths.size()));
  for (int w : widths) put(w);
  return out;
}

std::optional<std::vector<int>> readSavedColumnWidths(const std::string& profileFile, int controlId) {
  std::string value = platform::readProfileString(profileFile, kListWidthsSection, std::to_string(controlId), "");
  if (value.empty()) return std::nullopt;
  return parseSavedColumnWidths(value);
}

}  // namespace telvane
