/*
 * Splits one frame off the front of a byte stream: it checks the magic, then the header, then the
 * declared body length, and returns NeedMore at the first part not yet complete.
 */
#include "outside/devlink/frame_split.h"

#include <algorithm>

#include "outside/devlink/byte_layout.h"

namespace devlink {

Decoded splitFrame(const FrameLayout& layout, std::span<const uint8_t> bytes, std::span<const uint8_t>& header,
                   std::span<const uint8_t>& body, size_t& consumed) {
  // consumed stays zero unless a whole frame is returned.
  consumed = 0;
  // Only the magic bytes received so far are compared, so with two bytes in, those two must match.
  size_t magicSeen = std::min(bytes.size(), layout.magic.size());
  if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(magicSeen), layout.magic.begin()))
    return Decoded::Malformed;
  if (bytes.size() < layout.headerSize) return Decoded::NeedMore;
  // lengthAt plus four must lie within headerSize, since only headerSize bytes are known to be
  // present.
  uint32_t length = getU32(bytes.data() + layout.lengthAt);
  if (length > layout.maxBody) return Decoded::Malformed;
  // The header size was checked just above, so this subtraction cannot underflow.
  if (bytes.size() - layout.headerSize < length) return Decoded::NeedMore;
  header = bytes.first(layout.headerSize);
  body = bytes.subspan(layout.headerSize, length);
  consumed = layout.headerSize + length;
  return Decoded::Frame;
}

}  // namespace devlink
