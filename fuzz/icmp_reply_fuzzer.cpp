// What a raw ICMP socket hands the reboot wait: any IPv4 datagram that reaches the host, checked
// for being the echo reply to our own request (header length from the first byte, echo reply
// type, our identifier). Beside memory safety: the match agrees with a plain reading of the
// datagram, our own request comes back as a matching reply behind any header length, and the
// Internet checksum verifies what it sums.
//
// Input: our identifier (2 bytes, least significant first), then the datagram.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "platform/icmp_echo.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

constexpr size_t kIdentifierBytes = 2;

bool referenceMatch(std::span<const uint8_t> d, uint16_t identifier) {
  if (d.empty()) return false;
  size_t h = 4u * (d[0] & 0x0Fu);
  if (d.size() < h + 8) return false;
  return d[h] == 0 && d[h + 4] == (identifier & 0xFF) && d[h + 5] == (identifier >> 8);
}

// The one's complement sum of `bytes` with its checksum appended at an even offset is all ones,
// so the checksum of the whole is zero.
void checkChecksumVerifies(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> whole(bytes.begin(), bytes.end());
  if (whole.size() % 2) whole.push_back(0);
  uint16_t sum = platform::internetChecksum(whole);
  if (platform::internetChecksum(bytes) != sum) fuzzcommon::fail("an odd last byte is not padded with zero");
  uint8_t stored[2];
  std::memcpy(stored, &sum, sizeof sum);
  whole.insert(whole.end(), stored, stored + 2);
  if (platform::internetChecksum(whole) != 0) fuzzcommon::fail("a checksum does not verify its own bytes");
  // RFC 1071: the sum does not depend on byte order; swapping every word's bytes swaps the sum.
  std::vector<uint8_t> swapped(whole.begin(), whole.end() - 2);
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  uint16_t swappedSum = platform::internetChecksum(swapped);
  if (swappedSum != static_cast<uint16_t>((sum >> 8) | (sum << 8)) && !(sum == 0 && swappedSum == 0xFFFF) &&
      !(sum == 0xFFFF && swappedSum == 0))
    fuzzcommon::fail("the checksum depends on byte order");
}

// Our request as the device sends it back: an IPv4 header of `words` 32-bit words (the rest of the
// header from `filler`), then the request with the echo reply's type.
std::vector<uint8_t> replyTo(const std::array<uint8_t, platform::kEchoRequestSize>& request, unsigned words,
                             std::span<const uint8_t> filler) {
  std::vector<uint8_t> d(4u * words, 0);
  for (size_t i = 1; i < d.size() && i - 1 < filler.size(); ++i) d[i] = filler[i - 1];
  d[0] = static_cast<uint8_t>(0x40 | words);
  d.insert(d.end(), request.begin(), request.end());
  d[4u * words] = platform::kIcmpEchoReply;
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kIdentifierBytes) return 0;
  const uint16_t identifier = static_cast<uint16_t>(data[0] | (data[1] << 8));
  // A copy of exactly the datagram's length, so that any read past its end is caught.
  std::vector<uint8_t> datagram(data + kIdentifierBytes, data + size);
  const bool match = platform::isEchoReplyFor(datagram, identifier);
  if (match != referenceMatch(datagram, identifier))
    fuzzcommon::fail("the match differs from the datagram's header length, type and identifier");
  if (match) {
    // Only our identifier matches; cut one byte short of its ICMP header, nothing does.
    if (platform::isEchoReplyFor(datagram, static_cast<uint16_t>(identifier ^ 0x0100)) ||
        platform::isEchoReplyFor(datagram, static_cast<uint16_t>(identifier ^ 0x0001)))
      fuzzcommon::fail("another identifier matched");
    size_t h = 4u * (datagram[0] & 0x0Fu);
    if (platform::isEchoReplyFor(std::span<const uint8_t>(datagram).first(h + 7), identifier))
      fuzzcommon::fail("a datagram too short for its ICMP header matched");
  }

  checkChecksumVerifies(datagram);

  // Our own request, built from the input, must verify and must come back as its reply behind
  // any header length the first datagram byte names (at least the 20-byte minimum).
  uint32_t timestamp = 0;
  if (!datagram.empty()) std::memcpy(&timestamp, datagram.data(), std::min<size_t>(datagram.size(), sizeof timestamp));
  const auto request = platform::buildEchoRequest(identifier, timestamp);
  if (platform::internetChecksum(request) != 0) fuzzcommon::fail("the echo request's checksum does not verify");
  if (request[0] != platform::kIcmpEchoRequest || request[1] != 0 || request[6] != 0 || request[7] != 0)
    fuzzcommon::fail("the echo request's header is off");
  unsigned words = datagram.empty() ? 5 : std::max(5u, datagram[0] & 0x0Fu);
  std::vector<uint8_t> reply = replyTo(request, words, datagram);
  if (!platform::isEchoReplyFor(reply, identifier)) fuzzcommon::fail("the reply to our request did not match");
  if (platform::isEchoReplyFor(reply, static_cast<uint16_t>(identifier + 1)))
    fuzzcommon::fail("the reply to our request matched another identifier");
  reply[4u * words] = platform::kIcmpEchoRequest;  // our own request looped back
  if (platform::isEchoReplyFor(reply, identifier)) fuzzcommon::fail("our own request counted as its reply");
  return 0;
}

// Mostly edits that keep the datagram's layout meaningful: the header length, the ICMP type, the
// identifier where the header length puts it, the length around the ICMP header's end.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  std::mt19937 rng(seed);
  if (size < kIdentifierBytes + 1 || maxSize < kIdentifierBytes + 1 || rng() % 4 == 0)
    return LLVMFuzzerMutate(data, size, maxSize);
  std::vector<uint8_t> in(data, data + size);
  uint8_t* d = in.data() + kIdentifierBytes;
  size_t length = in.size() - kIdentifierBytes;
  size_t h = 4u * (d[0] & 0x0Fu);
  switch (rng() % 5) {
    case 0:  // header length (options or a header too short to be one)
      d[0] = static_cast<uint8_t>((d[0] & 0xF0) | (rng() % 16));
      break;
    case 1:  // ICMP type: echo reply, echo request, unreachable, time exceeded, anything
      if (h < length) {
        static const uint8_t kTypes[] = {0, 8, 3, 11, 5};
        d[h] = rng() % 6 ? kTypes[rng() % std::size(kTypes)] : static_cast<uint8_t>(rng());
      }
      break;
    case 2:  // our identifier where the header length puts it, or one bit off
      if (h + 6 <= length) {
        d[h + 4] = in[0];
        d[h + 5] = in[1];
        if (rng() % 3 == 0) d[h + 4 + rng() % 2] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      break;
    case 3: {  // a length around the end of the ICMP header
      size_t wanted = h + 6 + rng() % 5;
      in.resize(std::min(kIdentifierBytes + wanted, maxSize), 0);
      break;
    }
    default:  // identifier taken from the datagram
      if (h + 6 <= length) {
        in[0] = d[h + 4];
        in[1] = d[h + 5];
      }
      break;
  }
  size_t n = std::min(in.size(), maxSize);
  std::memcpy(data, in.data(), n);
  return n;
}
