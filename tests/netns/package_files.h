#pragma once
// Package files for the device libraries' tests: random bytes from a seed in a file of their own,
// and the SHA-256 a device should log for them.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "outside/devlink/sha256_digest.h"

namespace packagetest {

// A new file under /tmp named after `tag`, holding `size` bytes drawn from `seed`.
inline std::string makePackage(const std::string& tag, size_t size, unsigned seed) {
  std::string path = "/tmp/telvane-" + tag + "-pkg-XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd >= 0) ::close(fd);
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

inline std::string sha256Of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  devlink::Sha256 sha;
  sha.update(bytes);
  return devlink::toHex(sha.finish());
}

}  // namespace packagetest
