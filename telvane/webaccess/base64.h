#pragma once
// Base64 with padding and without line breaks (RFC 4648), for HTTP Basic authorization tokens.
#include <cstddef>
#include <string>
#include <string_view>

namespace telvane {

// Writes 4 * ceil(length / 3) characters and a terminating zero into `output`, whose room the
// caller provides, and returns `output`. Safe from any thread; keeps no state.
char* Base64Encode(const unsigned char* input, size_t length, char* output);

inline constexpr size_t base64EncodedSize(size_t length) { return 4 * ((length + 2) / 3); }

std::string base64Encode(std::string_view bytes);

}  // namespace telvane
