#pragma once
// Little-endian integers and fixed-width zero-terminated texts inside wire payloads. Readers
// never go past the span they are given: a short payload reads as "absent" (nullopt).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devlink {

void putU16(std::vector<uint8_t>& out, uint16_t v);
void putU32(std::vector<uint8_t>& out, uint32_t v);
// Writes `width` bytes: the text cut to width - 1 bytes, then zeros.
void putText(std::vector<uint8_t>& out, const std::string& text, size_t width);
void putBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes);

uint16_t getU16(const uint8_t* p);
uint32_t getU32(const uint8_t* p);

// Reads fields in order from a payload; any read past the end fails and poisons the reader.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
  std::optional<uint32_t> u32();
  std::optional<uint8_t> u8();
  // A fixed-width text field; the text ends at its first zero or at the field's end.
  std::optional<std::string> text(size_t width);
  std::optional<std::vector<uint8_t>> bytes(size_t count);
  bool skip(size_t count);
  bool ok() const { return ok_; }
  size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }

 private:
  bool take(size_t count);
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace devlink
