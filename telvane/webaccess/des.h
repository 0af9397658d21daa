#pragma once
// DES (FIPS 46-3), enciphering direction only, for the 32-byte password field of the enciphered
// change command. No state, no allocation, safe from any thread.
#include <cstddef>
#include <cstdint>

namespace telvane {

inline constexpr size_t kDesBlockSize = 8;
inline constexpr size_t kDesFieldSize = 32;
// The key built into the program: its eight character codes are the eight key bytes.
inline constexpr char kBuiltInDesKey[] = "52075207";

// Enciphers the 32-byte input into the 32-byte output with the built-in key, as four independent
// blocks. Does nothing when either pointer is null.
void DesEncrypt(const unsigned char* input, unsigned char* output);

namespace des {
// One block with any key; the lowest bit of each key byte is parity and is ignored. `in` and
// `out` may be the same buffer.
void encryptBlock(const uint8_t key[kDesBlockSize], const uint8_t in[kDesBlockSize], uint8_t out[kDesBlockSize]);
// Electronic codebook over `length / 8` whole blocks.
void encryptEcb(const uint8_t key[kDesBlockSize], const uint8_t* in, uint8_t* out, size_t length);
}  // namespace des

}  // namespace telvane
