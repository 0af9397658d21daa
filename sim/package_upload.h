#pragma once
// A package a device takes in over one connection of a device library's protocol: the announced
// size and name, the bytes so far and their SHA-256.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "outside/devlink/sha256_digest.h"

namespace sim {

// A name or user as one word for an event line.
std::string eventToken(const std::string& text);

class PackageUpload {
 public:
  struct Ended {
    devlink::Digest digest;
    bool complete = false;  // every announced byte arrived
    bool intact = false;    // complete, and the digest is the one the client claimed
    std::vector<uint8_t> bytes;
  };

  bool active() const { return active_; }
  uint32_t size() const { return size_; }
  size_t received() const { return received_.size(); }
  const std::string& name() const { return name_; }

  void begin(uint32_t size, std::string name);
  // False, and the upload abandoned, when the bytes pass the announced size.
  bool add(std::span<const uint8_t> bytes);
  Ended end(const std::optional<devlink::Digest>& claimed);

 private:
  bool active_ = false;
  uint32_t size_ = 0;
  std::string name_;
  std::vector<uint8_t> received_;
  devlink::Sha256 sha_;
};

}  // namespace sim
