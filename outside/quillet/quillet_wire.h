#pragma once
// Quillet's device protocol (PROTOCOL.md): frames with a 12-byte header and the payloads of each
// message, built and parsed in one place for the library and for the simulated device.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "outside/devlink/frame_split.h"

namespace quillet::wire {

inline constexpr std::array<uint8_t, 4> kMagic = {'Q', 'L', 'T', 1};
inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kMaxPayload = 64 * 1024;
inline constexpr size_t kChunkSize = 32 * 1024;
inline constexpr uint16_t kServicePort = 7100;
inline constexpr size_t kUserWidth = 32;
inline constexpr size_t kPasswordWidth = 32;
inline constexpr size_t kPackageNameWidth = 64;

enum Type : uint16_t {
  kLogin = 0x0001,
  kHeartbeat = 0x0002,
  kGetNet = 0x0003,
  kSetNet = 0x0004,
  kUpgradeBegin = 0x0010,
  kUpgradeData = 0x0011,
  kUpgradeEnd = 0x0012,
  kStatus = 0x0020,
  kReplyBit = 0x8000,
};

// Result word at the start of every reply.
enum Result : uint32_t {
  kOk = 0,
  kBadCredentials = 1,
  kRefused = 2,
  kBadRequest = 3,
  kTooLarge = 4,
  kDigestMismatch = 5,
  kNotLoggedIn = 6,
  kBusy = 7,
};

enum StatusKind : uint32_t {
  kReceived = 1,  // value: package bytes received so far
  kWriting = 2,   // value: 0-100, the device writing the package
  kFinished = 3,  // upgrade done
  kFailed = 4,    // value: a Result saying why
};

struct Frame {
  uint16_t type = 0;
  uint16_t seq = 0;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> encode(const Frame& frame);

using devlink::Decoded;
// Takes one frame from the front of `bytes`: bad magic or a length above kMaxPayload is
// Malformed (the stream cannot be resynchronised); a partial frame is NeedMore.
Decoded decode(std::span<const uint8_t> bytes, Frame& out, size_t& consumed);

// Bytes as they arrive from a socket, frames as they complete. After a Malformed frame the reader
// stays Malformed: the link must be dropped.
using FrameReader = devlink::FrameReader<Frame, decode>;

struct LoginRequest {
  std::string user;
  std::string password;
  uint32_t webPort = 0;
  uint8_t flag = 0;
};
std::vector<uint8_t> encodeLogin(const LoginRequest& r);
std::optional<LoginRequest> parseLogin(std::span<const uint8_t> payload);

// Addresses with the first octet in the most significant byte.
struct NetParams {
  uint32_t address = 0;
  uint32_t mask = 0;
  uint32_t gateway = 0;
  uint32_t dns = 0;
  uint32_t httpPort = 0;
  uint32_t rtspPort = 0;
  bool dhcp = false;
};
inline constexpr size_t kNetParamsSize = 28;
void putNetParams(std::vector<uint8_t>& out, const NetParams& p);
std::optional<NetParams> parseNetParams(std::span<const uint8_t> payload);

// The package's size and name; its SHA-256 follows in kUpgradeEnd, once every byte was sent.
struct UpgradeBegin {
  uint32_t size = 0;
  std::string name;
};
std::vector<uint8_t> encodeUpgradeBegin(const UpgradeBegin& b);
std::optional<UpgradeBegin> parseUpgradeBegin(std::span<const uint8_t> payload);
using Digest = std::array<uint8_t, 32>;
std::optional<Digest> parseUpgradeEnd(std::span<const uint8_t> payload);

struct Status {
  uint32_t kind = 0;
  int32_t value = 0;
};
std::vector<uint8_t> encodeStatus(const Status& s);
std::optional<Status> parseStatus(std::span<const uint8_t> payload);

// A reply: the result word, then the reply's own fields.
std::vector<uint8_t> encodeResult(uint32_t result, std::span<const uint8_t> rest = {});
std::optional<uint32_t> parseResult(std::span<const uint8_t> payload);

}  // namespace quillet::wire
