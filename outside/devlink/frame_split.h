#pragma once
// The framing both device protocols use: a 4-byte magic, a fixed header holding the body's
// length as a 32-bit word, then the body. Each protocol reads its own header fields; splitting
// frames off a byte stream is done here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace devlink {

enum class Decoded { Frame, NeedMore, Malformed };

struct FrameLayout {
  std::array<uint8_t, 4> magic;
  size_t headerSize;
  size_t lengthAt;  // where in the header the body's length stands
  size_t maxBody;
};

// Takes one frame from the front of `bytes`: its header and body, and how many bytes they were.
// Bad magic (checked as soon as its bytes are there, so that a peer speaking something else is
// found out without waiting for a full header) or a length above maxBody is Malformed: the stream
// cannot be resynchronised. A partial frame is NeedMore.
Decoded splitFrame(const FrameLayout& layout, std::span<const uint8_t> bytes, std::span<const uint8_t>& header,
                   std::span<const uint8_t>& body, size_t& consumed);

// Bytes as they arrive from a socket, frames as they complete. After a Malformed frame the reader
// stays Malformed: the link must be dropped.
template <typename FrameT, Decoded (*Decode)(std::span<const uint8_t>, FrameT&, size_t&)>
class FrameReader {
 public:
  void append(std::span<const uint8_t> bytes) {
    if (malformed_) return;
    // Drop what was consumed before the buffer grows, so that it never holds more than one
    // frame plus one receive.
    if (start_ > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }

  Decoded next(FrameT& out) {
    if (malformed_) return Decoded::Malformed;
    size_t consumed = 0;
    Decoded d = Decode(std::span<const uint8_t>(buffer_).subspan(start_), out, consumed);
    if (d == Decoded::Malformed) malformed_ = true;
    start_ += consumed;
    return d;
  }

  size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  bool malformed_ = false;
};

}  // namespace devlink
