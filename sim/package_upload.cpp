/*
 * Tracks one package upload: begin sets the announced size and name and clears earlier bytes, add
 * appends and hashes each chunk until one would pass that size, and end hands over the bytes with
 * their digest, whether all of them came, and whether that digest matches the claimed one.
 */
#include "sim/package_upload.h"

#include <utility>

namespace sim {

std::string eventToken(const std::string& text) {
  std::string out;
  // Bytes 0x00..0x20 and DEL become '_', so "my cam" gives "my_cam"; an empty text gives "-".
  for (char c : text) out += (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) ? '_' : c;
  return out.empty() ? "-" : out;
}

void PackageUpload::begin(uint32_t size, std::string name) {
  active_ = true;
  size_ = size;
  name_ = std::move(name);
  received_.clear();
  received_.reserve(size_);
  sha_.finish();  // starts over
}

bool PackageUpload::add(std::span<const uint8_t> bytes) {
  if (received_.size() + bytes.size() > size_) {
    active_ = false;
    return false;
  }
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  sha_.update(bytes);
  return true;
}

PackageUpload::Ended PackageUpload::end(const std::optional<devlink::Digest>& claimed) {
  active_ = false;
  Ended e;
  e.digest = sha_.finish();
  e.complete = received_.size() == size_;
  e.intact = e.complete && claimed && *claimed == e.digest;
  e.bytes = std::move(received_);
  received_.clear();
  return e;
}

}  // namespace sim
