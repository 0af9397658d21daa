// SHA-256 through the system's cryptography provider (BCrypt): Debian has no MinGW OpenSSL.
// clang-format off
#include <windows.h>
// clang-format on
#include <bcrypt.h>

#include "outside/devlink/sha256_digest.h"

namespace devlink {

struct Sha256::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;

  Impl() {
    // If opening the provider fails, algorithm is null, every later step does nothing, and finish
    // returns a zero-filled Digest.
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) algorithm = nullptr;
    restart();
  }
  ~Impl() {
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  // Drops any hash in progress and creates a fresh one; the constructor calls it, and so does each
  // finish.
  void restart() {
    if (hash) BCryptDestroyHash(hash);
    hash = nullptr;
    if (algorithm && BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0) hash = nullptr;
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const uint8_t> bytes) {
  // BCrypt takes a ULONG length: feed large spans in pieces.
  constexpr size_t kPiece = 1u << 30;
  // Spans over 2^30 bytes go in several calls, so 3 GiB takes three; the loop stops without a call
  // if no hash could be created.
  while (!bytes.empty() && impl_->hash) {
    size_t n = std::min(bytes.size(), kPiece);
    BCryptHashData(impl_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0);
    bytes = bytes.subspan(n);
  }
}

Digest Sha256::finish() {
  Digest d{};
  if (impl_->hash) BCryptFinishHash(impl_->hash, d.data(), static_cast<ULONG>(d.size()), 0);
  // Restarted whether or not finishing succeeded, so the next update begins a new digest.
  impl_->restart();
  return d;
}

std::string toHex(std::span<const uint8_t> bytes) {
  // Same encoding as the OpenSSL build: two lowercase digits per byte, high nibble first.
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

}  // namespace devlink
