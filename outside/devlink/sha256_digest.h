#pragma once
// SHA-256 of a package, computed as it streams, so that both ends can prove the bytes arrived
// intact.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace devlink {

using Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const uint8_t> bytes);
  Digest finish();  // the digest; the object starts over afterwards

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string toHex(std::span<const uint8_t> bytes);

}  // namespace devlink
