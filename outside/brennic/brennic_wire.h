#pragma once
// Brennic's device protocol (PROTOCOL.md): frames with a 16-byte header and the bodies of each
// command, built and parsed in one place for the library and for the simulated device.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "outside/devlink/frame_split.h"

namespace brennic::wire {

inline constexpr std::array<uint8_t, 4> kMagic = {'B', 'R', 'N', '1'};
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kMaxBody = 64 * 1024;
inline constexpr size_t kChunkSize = 48 * 1024;
inline constexpr size_t kNonceSize = 16;
inline constexpr size_t kUserWidth = 40;
inline constexpr size_t kNameWidth = 64;
inline constexpr size_t kNoticeTextWidth = 128;

enum Command : uint32_t {
  kChallenge = 0x01,  // device -> client, unasked, first thing on a new link
  kLogin = 0x02,
  kInfo = 0x03,
  kKeepalive = 0x04,
  kUpdateBegin = 0x10,
  kUpdateData = 0x11,
  kUpdateEnd = 0x12,
  kNotice = 0x100,  // device -> client, unasked
  kReplyBit = 0x80000000u,
};

enum Status : uint32_t {
  kOk = 0,
  kDenied = 1,
  kBadRequest = 2,
  kBusy = 3,
  kTooLarge = 4,
  kDigestMismatch = 5,
  kNotLoggedIn = 6,
  kRejected = 7,
};

enum NoticeKind : uint32_t {
  kReceived = 1,      // value: package bytes received so far
  kUpdateDone = 2,    // the package is installed
  kUpdateFailed = 3,  // value: a Status saying why
  kMessage = 4,       // value: a code, text: words for people
};

struct Frame {
  uint32_t command = 0;
  uint32_t seq = 0;
  std::vector<uint8_t> body;
};

std::vector<uint8_t> encode(const Frame& frame);

using devlink::Decoded;
// Takes one frame from the front of `bytes`; bad magic or a length above kMaxBody is Malformed.
Decoded decode(std::span<const uint8_t> bytes, Frame& out, size_t& consumed);

using FrameReader = devlink::FrameReader<Frame, decode>;

using Nonce = std::array<uint8_t, kNonceSize>;
using Digest = std::array<uint8_t, 32>;

// The login proof: SHA-256 of nonce, user name, ":" and password.
Digest loginDigest(const Nonce& nonce, const std::string& user, const std::string& password);

struct Login {
  std::string user;
  Digest digest{};
};
std::vector<uint8_t> encodeLogin(const Login& l);
std::optional<Login> parseLogin(std::span<const uint8_t> body);
std::optional<Nonce> parseChallenge(std::span<const uint8_t> body);

struct Info {
  std::string name, model, firmware, serial;
  uint32_t address = 0;
  int32_t channels = 0;
  int32_t deviceType = 0;
};
inline constexpr size_t kInfoTextWidth = 32;
std::vector<uint8_t> encodeInfo(const Info& i);
std::optional<Info> parseInfo(std::span<const uint8_t> body);

struct UpdateBegin {
  uint32_t size = 0;
  std::string name;
};
std::vector<uint8_t> encodeUpdateBegin(const UpdateBegin& b);
std::optional<UpdateBegin> parseUpdateBegin(std::span<const uint8_t> body);
std::optional<Digest> parseDigest(std::span<const uint8_t> body);

struct Notice {
  uint32_t kind = 0;
  int32_t value = 0;
  std::string text;
};
std::vector<uint8_t> encodeNotice(const Notice& n);
std::optional<Notice> parseNotice(std::span<const uint8_t> body);

// A reply body: the status word, then the reply's own fields.
std::vector<uint8_t> encodeStatus(uint32_t status, std::span<const uint8_t> rest = {});
std::optional<uint32_t> parseStatus(std::span<const uint8_t> body);

}  // namespace brennic::wire
