// The framing of the two device-library protocols: every way a frame can be cut, stretched or
// corrupted, and payloads that are too short for their fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/brennic/brennic_wire.h"
#include "outside/devlink/byte_layout.h"
#include "outside/quillet/quillet_wire.h"

namespace {

namespace qw = quillet::wire;
namespace bw = brennic::wire;

// Narrows int literals to bytes, so a test can mix characters and numbers in one frame.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Takes `a` by value, so the caller's vector is untouched; returns `a` followed by `b`.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One decode expectation: the input bytes, the verdict, and the count decode must report as
// consumed.
struct DecodeCase {
  const char* what;
  std::vector<uint8_t> input;
  qw::Decoded expected;
  size_t consumed;
};

// Frames begin 'Q','L','T' and version 1. decode says Malformed as soon as a prefix byte is wrong,
// NeedMore while bytes are still missing, and Frame only once a whole frame is present.
TEST(QuilletWire, DecodeTable) {
  auto frame = qw::encode({qw::kStatus, 7, {1, 2, 3}});
  // An 8-byte prefix followed by a length one over kMaxPayload, written with putU32, must be
  // rejected without waiting for the payload.
  std::vector<uint8_t> oversize = bytes({'Q', 'L', 'T', 1, 0x20, 0, 0, 0});
  devlink::putU32(oversize, qw::kMaxPayload + 1);
  // The largest possible length must also be Malformed, not NeedMore.
  std::vector<uint8_t> hugeLength = bytes({'Q', 'L', 'T', 1, 0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  // A length of exactly kMaxPayload is still allowed, so the missing payload gives NeedMore.
  std::vector<uint8_t> atLimit = bytes({'Q', 'L', 'T', 1, 0x20, 0, 0, 0});
  devlink::putU32(atLimit, qw::kMaxPayload);
  const DecodeCase cases[] = {
      {"empty", {}, qw::Decoded::NeedMore, 0},
      {"one good byte", bytes({'Q'}), qw::Decoded::NeedMore, 0},
      {"wrong first byte", bytes({'H'}), qw::Decoded::Malformed, 0},
      {"wrong version", bytes({'Q', 'L', 'T', 2}), qw::Decoded::Malformed, 0},
      {"text instead of a frame", bytes({'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '2', '0', '0'}),
       qw::Decoded::Malformed, 0},
      {"header cut short", std::vector<uint8_t>(frame.begin(), frame.begin() + 11), qw::Decoded::NeedMore, 0},
      {"payload cut short", std::vector<uint8_t>(frame.begin(), frame.end() - 1), qw::Decoded::NeedMore, 0},
      {"whole frame", frame, qw::Decoded::Frame, frame.size()},
      {"frame and the start of the next", concat(frame, bytes({'Q', 'L'})), qw::Decoded::Frame, frame.size()},
      {"length one above the limit", oversize, qw::Decoded::Malformed, 0},
      {"length near 4 GiB", hugeLength, qw::Decoded::Malformed, 0},
      {"length at the limit, payload missing", atLimit, qw::Decoded::NeedMore, 0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    qw::Frame f;
    // consumed starts at 99, so the table proves decode writes 0 on NeedMore and Malformed instead
    // of leaving the variable alone.
    size_t consumed = 99;
    EXPECT_EQ(qw::decode(c.input, f, consumed), c.expected);
    EXPECT_EQ(consumed, c.consumed);
  }
}

// FrameReader buffers appended bytes and next() pulls out complete frames. Feeding one byte at a
// time shows frames come out whole across any split, and the inner loop drains every frame that a
// single append completes.
TEST(QuilletWire, ReaderAssemblesFramesFedByteByByteAndStaysBrokenAfterGarbage) {
  auto a = qw::encode({qw::kLogin, 1, qw::encodeLogin({"admin", "pw", 80, 1})});
  auto b = qw::encode({qw::kHeartbeat, 2, {}});
  auto stream = concat(a, b);
  qw::FrameReader reader;
  std::vector<qw::Frame> frames;
  for (uint8_t byte : stream) {
    reader.append({&byte, 1});
    qw::Frame f;
    while (reader.next(f) == qw::Decoded::Frame) frames.push_back(f);
  }
  // Only the login payload's fields are checked after parsing; the heartbeat frame carries an
  // empty payload.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].type, qw::kLogin);
  EXPECT_EQ(frames[0].seq, 1);
  auto login = qw::parseLogin(frames[0].payload);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->user, "admin");
  EXPECT_EQ(login->password, "pw");
  EXPECT_EQ(login->webPort, 80u);
  EXPECT_EQ(login->flag, 1);
  EXPECT_EQ(frames[1].type, qw::kHeartbeat);
  EXPECT_TRUE(frames[1].payload.empty());

  // Bytes that cannot start a frame turn the next read Malformed.
  reader.append(bytes({'X', 'Y'}));
  qw::Frame f;
  EXPECT_EQ(reader.next(f), qw::Decoded::Malformed);
  reader.append(b);  // a good frame after garbage cannot be trusted to start where it seems
  EXPECT_EQ(reader.next(f), qw::Decoded::Malformed);
}

// Every parser returns an empty optional for each length from 0 up to one short of its full
// encoding, instead of reading past the span.
TEST(QuilletWire, ShortPayloadsParseAsAbsent) {
  auto login = qw::encodeLogin({"u", "p", 1, 0});
  auto net = std::vector<uint8_t>();
  qw::putNetParams(net, {1, 2, 3, 4, 80, 554, true});
  auto begin = qw::encodeUpgradeBegin({10, "pkg"});
  auto status = qw::encodeStatus({qw::kWriting, 40});
  for (size_t cut = 0; cut < login.size(); ++cut) EXPECT_FALSE(qw::parseLogin({login.data(), cut})) << cut;
  for (size_t cut = 0; cut < net.size(); ++cut) EXPECT_FALSE(qw::parseNetParams({net.data(), cut})) << cut;
  for (size_t cut = 0; cut < begin.size(); ++cut) EXPECT_FALSE(qw::parseUpgradeBegin({begin.data(), cut})) << cut;
  for (size_t cut = 0; cut < status.size(); ++cut) EXPECT_FALSE(qw::parseStatus({status.data(), cut})) << cut;
  EXPECT_FALSE(qw::parseResult({}));
  // A 31-byte payload must not parse as an upgrade end.
  EXPECT_FALSE(qw::parseUpgradeEnd(std::vector<uint8_t>(31)));

  // The full encodings parse back with the values given to the encoders.
  auto p = qw::parseNetParams(net);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->address, 1u);
  EXPECT_EQ(p->rtspPort, 554u);
  EXPECT_TRUE(p->dhcp);
  auto s = qw::parseStatus(status);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, qw::kWriting);
  EXPECT_EQ(s->value, 40);
}

// encodeLogin writes fixed-width text fields, 72 bytes in all. The user name is cut so its field's
// last byte is zero, so a 100-character name comes back as 31 characters.
TEST(QuilletWire, TextFieldsAreCutAndAlwaysEndInsideTheirField) {
  std::string longUser(100, 'u');
  auto payload = qw::encodeLogin({longUser, "pw", 0, 0});
  ASSERT_EQ(payload.size(), 72u);
  EXPECT_EQ(payload[qw::kUserWidth - 1], 0) << "zero-terminated inside its 32 bytes";
  EXPECT_EQ(qw::parseLogin(payload)->user, std::string(31, 'u'));
  // A field without its zero (a device that fills it) still reads within the field.
  std::vector<uint8_t> unterminated(72, 'A');
  // All 72 bytes set to 'A' still parse, with each text capped at its own 32 bytes.
  auto parsed = qw::parseLogin(unterminated);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->user, std::string(32, 'A'));
  EXPECT_EQ(parsed->password, std::string(32, 'A'));
}

// Frames of this protocol start with "BRN1": "BRN2" is Malformed, and so is a frame of the other
// protocol. The oversize input is a 12-byte prefix plus a length one over kMaxBody.
TEST(BrennicWire, DecodeTable) {
  auto frame = bw::encode({bw::kNotice, 9, bw::encodeNotice({bw::kReceived, 5, ""})});
  std::vector<uint8_t> oversize = bytes({'B', 'R', 'N', '1', 0, 1, 0, 0, 0, 0, 0, 0});
  devlink::putU32(oversize, bw::kMaxBody + 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    bw::Decoded expected;
    size_t consumed;
  };
  const Case cases[] = {
      {"empty", {}, bw::Decoded::NeedMore, 0},
      {"wrong magic", bytes({'B', 'R', 'N', '2'}), bw::Decoded::Malformed, 0},
      {"the other library's frame", qw::encode({qw::kStatus, 0, {}}), bw::Decoded::Malformed, 0},
      {"header cut short", std::vector<uint8_t>(frame.begin(), frame.begin() + 15), bw::Decoded::NeedMore, 0},
      {"body cut short", std::vector<uint8_t>(frame.begin(), frame.end() - 1), bw::Decoded::NeedMore, 0},
      {"whole frame", frame, bw::Decoded::Frame, frame.size()},
      {"length above the limit", oversize, bw::Decoded::Malformed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bw::Frame f;
    size_t consumed = 99;
    EXPECT_EQ(bw::decode(c.input, f, consumed), c.expected);
    EXPECT_EQ(consumed, c.consumed);
  }
}

// The nonce is zero-filled and then its first byte set to 7, so later changing that byte gives a
// second, different challenge.
TEST(BrennicWire, PayloadsRoundTripAndShortOnesParseAsAbsent) {
  bw::Nonce nonce{};
  nonce[0] = 7;
  // The login payload carries a digest from loginDigest over the nonce, user and password.
  auto login = bw::encodeLogin({"admin", bw::loginDigest(nonce, "admin", "pw")});
  auto info = bw::encodeInfo({"Lobby", "IPCAMERA", "V1", "SN1", 0x0A000001, 4, 150});
  auto begin = bw::encodeUpdateBegin({1234, "fw.bin"});
  for (size_t cut = 0; cut < login.size(); ++cut) EXPECT_FALSE(bw::parseLogin({login.data(), cut})) << cut;
  for (size_t cut = 0; cut < info.size(); ++cut) EXPECT_FALSE(bw::parseInfo({info.data(), cut})) << cut;
  for (size_t cut = 0; cut < begin.size(); ++cut) EXPECT_FALSE(bw::parseUpdateBegin({begin.data(), cut})) << cut;
  // A 15-byte challenge and a 7-byte notice must not parse.
  EXPECT_FALSE(bw::parseChallenge(std::vector<uint8_t>(15)));
  EXPECT_FALSE(bw::parseNotice(std::vector<uint8_t>(7)));
  // A status payload of four zero bytes parses as a notice with empty text, so the notice text is
  // optional where the 7-byte form above is not.
  auto bare = bw::parseNotice(bw::encodeStatus(bw::kUpdateDone, bytes({0, 0, 0, 0})));
  ASSERT_TRUE(bare) << "a notice without its text";
  EXPECT_EQ(bare->kind, bw::kUpdateDone);
  EXPECT_EQ(bare->text, "");

  auto i = bw::parseInfo(info);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->name, "Lobby");
  EXPECT_EQ(i->address, 0x0A000001u);
  EXPECT_EQ(i->deviceType, 150);
  auto l = bw::parseLogin(login);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->digest, bw::loginDigest(nonce, "admin", "pw"));
  // The digest depends on the password's exact case.
  EXPECT_NE(l->digest, bw::loginDigest(nonce, "admin", "pW"));
  nonce[0] = 8;
  // Changing one nonce byte changes the digest, so a digest matches only the challenge it answers.
  EXPECT_NE(l->digest, bw::loginDigest(nonce, "admin", "pw")) << "a proof holds for one challenge only";
}

}  // namespace
