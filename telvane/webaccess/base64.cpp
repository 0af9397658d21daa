/*
 * Encodes bytes as padded Base64. Base64Encode turns each three input bytes into four characters
 * in a buffer the caller sizes. base64Encode wraps it for strings, sizing the buffer with
 * base64EncodedSize plus one for the terminating zero.
 */
#include "telvane/webaccess/base64.h"

namespace telvane {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

char* Base64Encode(const unsigned char* input, size_t length, char* output) {
  if (!output) return output;
  if (!input) length = 0;
  char* out = output;
  // Only whole three-byte groups go through the loop; the one or two bytes left over are padded
  // with '='. For example, 5 bytes give whole = 3, and the last two become three characters and
  // one '=', 8 characters in all.
  size_t whole = length - length % 3;
  size_t i = 0;
  for (; i < whole; i += 3) {
    unsigned b0 = input[i], b1 = input[i + 1], b2 = input[i + 2];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    *out++ = kAlphabet[b2 & 63];
  }
  if (length % 3 == 1) {
    unsigned b0 = input[i];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[(b0 & 3) << 4];
    *out++ = '=';
    *out++ = '=';
  } else if (length % 3 == 2) {
    unsigned b0 = input[i], b1 = input[i + 1];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = kAlphabet[(b1 & 15) << 2];
    *out++ = '=';
  }
  *out = '\0';
  return output;
}

std::string base64Encode(std::string_view bytes) {
  std::string out(base64EncodedSize(bytes.size()) + 1, '\0');
  Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  // Drops the terminating zero Base64Encode wrote, leaving exactly base64EncodedSize characters.
  out.pop_back();
  return out;
}

}  // namespace telvane
