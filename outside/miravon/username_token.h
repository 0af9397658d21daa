#pragma once
// WS-UsernameToken with PasswordDigest, as ONVIF devices expect it:
// Digest = Base64(SHA-1(nonce bytes + created + password)).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace miravon {

std::string base64Encode(const std::vector<uint8_t>& bytes);
// nullopt for text that is not Base64.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

std::string passwordDigest(const std::vector<uint8_t>& nonce, std::string_view created, std::string_view password);

// Cryptographically random bytes; empty if the generator fails.
std::vector<uint8_t> randomNonce(size_t length = 16);
// Current UTC time as "YYYY-MM-DDThh:mm:ssZ".
std::string createdNow();

// The wsse:Security header element (with its namespace declarations) for one request.
std::string securityHeader(std::string_view user, std::string_view password, const std::vector<uint8_t>& nonce,
                           std::string_view created);

}  // namespace miravon
