/*
 * Streams bytes into an OpenSSL EVP SHA-256 context held in Impl. finish writes the digest and
 * reinitialises the same context, so one object can hash package after package.
 */
#include "outside/devlink/sha256_digest.h"

#include <openssl/evp.h>

namespace devlink {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) { EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr); }

Sha256::~Sha256() = default;

void Sha256::update(std::span<const uint8_t> bytes) {
  // Empty spans are skipped, so their data pointer is never passed to OpenSSL.
  if (!bytes.empty()) EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

Digest Sha256::finish() {
  Digest d{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(impl_->ctx, d.data(), &n);
  EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
  return d;
}

std::string toHex(std::span<const uint8_t> bytes) {
  // Each byte becomes two lowercase digits, high nibble first: 0x3A becomes "3a".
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
