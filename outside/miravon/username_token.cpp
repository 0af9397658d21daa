#include "outside/miravon/username_token.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cctype>
#include <ctime>

#include "outside/miravon/soap_xml.h"

namespace miravon {

std::string base64Encode(const std::vector<uint8_t>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n < 0 ? 0 : n));
  return out;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
  if (clean.size() % 4 != 0) return std::nullopt;
  if (clean.empty()) return std::vector<uint8_t>{};
  std::vector<uint8_t> out(clean.size() / 4 * 3);
  int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t pad = 0;
  if (clean.back() == '=') ++pad;
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string passwordDigest(const std::vector<uint8_t>& nonce, std::string_view created, std::string_view password) {
  std::vector<uint8_t> input(nonce);
  input.insert(input.end(), created.begin(), created.end());
  input.insert(input.end(), password.begin(), password.end());
  std::vector<uint8_t> digest(SHA_DIGEST_LENGTH);
  SHA1(input.data(), input.size(), digest.data());
  return base64Encode(digest);
}

std::vector<uint8_t> randomNonce(size_t length) {
  std::vector<uint8_t> nonce(length);
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return {};
  return nonce;
}

std::string createdNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string securityHeader(std::string_view user, std::string_view password, const std::vector<uint8_t>& nonce,
                           std::string_view created) {
  std::string h;
  h += "<wsse:Security s:mustUnderstand=\"1\" "
       "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
       "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">";
  h += "<wsse:UsernameToken><wsse:Username>" + xmlEscape(user) + "</wsse:Username>";
  h += "<wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#"
       "PasswordDigest\">" +
       passwordDigest(nonce, created, password) + "</wsse:Password>";
  h += "<wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#"
       "Base64Binary\">" +
       base64Encode(nonce) + "</wsse:Nonce>";
  h += "<wsu:Created>" + std::string(created) + "</wsu:Created></wsse:UsernameToken></wsse:Security>";
  return h;
}

}  // namespace miravon
