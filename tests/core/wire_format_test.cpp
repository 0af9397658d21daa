// Requests byte for byte and the reply recognition rules, against hand-built bytes.
#include "telvane/discovery/wire_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace w = telvane::wire;

namespace {

// Returns a zero-filled buffer of n bytes. Every expected datagram starts this way, so any byte a
// test does not set must be zero in the built request.
std::vector<uint8_t> bytes(size_t n) { return std::vector<uint8_t>(n, 0); }

// Copies the text's characters without a terminating zero, which comes from the zero-filled buffer
// instead. The caller keeps offset plus length within the buffer.
void put(std::vector<uint8_t>& b, size_t offset, const std::string& text) {
  std::memcpy(b.data() + offset, text.data(), text.size());
}

}  // namespace

// The expected old probe is 263 bytes: the header at offset 0, type 2 at offset 12 and the dotted
// sender address from offset 13, as writeSenderAddress writes it for 0x0A000005.
TEST(Requests, OldProbeIsHeaderTypeAndSenderAddress) {
  auto request = w::buildOldProbe();
  w::writeSenderAddress(request, w::old_probe::kAddress, 0x0A000005);  // 10.0.0.5
  auto expected = bytes(263);
  put(expected, 0, "search.....");
  expected[12] = 2;
  put(expected, 13, "10.0.0.5");
  EXPECT_EQ(request, expected);
}

TEST(Requests, ProbeCarriesSenderAddressInSixteenBytes) {
  auto request = w::buildProbe();
  w::writeSenderAddress(request, w::probe::kAddress, 0xC0A8FFFE);  // 192.168.255.254: 15 chars
  auto expected = bytes(180);
  put(expected, 0, "searching..");
  expected[12] = 2;
  put(expected, 13, "192.168.255.254");
  EXPECT_EQ(request, expected);
  // A shorter address written later clears what the longer one left.
  w::writeSenderAddress(request, w::probe::kAddress, 0x01020304);
  auto expected2 = bytes(180);
  put(expected2, 0, "searching..");
  expected2[12] = 2;
  put(expected2, 13, "1.2.3.4");
  EXPECT_EQ(request, expected2);
}

// The expected request is 114 bytes with type 10 at offset 12 and fixed texts at offsets 16 and
// 32.
TEST(Requests, ParamQueryHasFixedTexts) {
  auto expected = bytes(114);
  put(expected, 0, "searching..");
  expected[12] = 10;
  put(expected, 16, "Fuck_Ip");
  put(expected, 32, "Fuck_Mac");
  EXPECT_EQ(w::buildParamQuery(), expected);
}

struct RecognitionCase {
  const char* name;
  w::ReplyPath path;
  std::string header;  // written at offset 0 (may lack its zero)
  uint8_t type;
  size_t length;
  bool accepted;
};

class Recognition : public testing::TestWithParam<RecognitionCase> {};

TEST_P(Recognition, FollowsHeaderZeroAndTypeRules) {
  const auto& c = GetParam();
  // The buffer is built with at least 13 bytes so the header and the type byte at offset 12 can be
  // written, then cut to the case's length. For the cut-short case, length 7 drops the type byte
  // and part of the header.
  auto datagram = bytes(std::max<size_t>(c.length, 13));
  put(datagram, 0, c.header);
  datagram[12] = c.type;
  datagram.resize(c.length);
  EXPECT_EQ(w::recognizeReply(c.path, datagram), c.accepted) << c.name;
}

// In these cases a reply is accepted when the path, the header with its zero at offset 11 and the
// type agree, such as type 11 on the param path only. Length 40 is still accepted on the probe
// path.
INSTANTIATE_TEST_SUITE_P(
    Cases, Recognition,
    testing::Values(RecognitionCase{"old reply", w::ReplyPath::Old, "search.....", 1, 280, true},
                    RecognitionCase{"probe reply", w::ReplyPath::Probe, "searching..", 1, 348, true},
                    RecognitionCase{"param reply", w::ReplyPath::Param, "searching..", 11, 544, true},
                    RecognitionCase{"short probe reply accepted", w::ReplyPath::Probe, "searching..", 1, 40, true},
                    RecognitionCase{"no zero at offset 11", w::ReplyPath::Probe, "searching...", 1, 348, false},
                    RecognitionCase{"type 2 is a probe", w::ReplyPath::Probe, "searching..", 2, 348, false},
                    RecognitionCase{"type 2 on old path", w::ReplyPath::Old, "search.....", 2, 280, false},
                    RecognitionCase{"probe reply on old path", w::ReplyPath::Old, "searching..", 1, 348, false},
                    RecognitionCase{"old reply on new path", w::ReplyPath::Probe, "search.....", 1, 280, false},
                    RecognitionCase{"param type on probe path", w::ReplyPath::Probe, "searching..", 11, 544, false},
                    RecognitionCase{"reply type on param path", w::ReplyPath::Param, "searching..", 1, 544, false},
                    RecognitionCase{"header cut short", w::ReplyPath::Probe, "searchi", 1, 7, false},
                    RecognitionCase{"shorter text, zero early", w::ReplyPath::Old, "search", 1, 280, false}),
    [](const auto& paramInfo) {
      // Test names may hold only letters, digits and underscores, so "type 2 is a probe" becomes
      // type_2_is_a_probe.
      std::string n = paramInfo.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(FieldAccess, NumbersKeepTheirByteOrder) {
  auto b = bytes(8);
  w::writeU32BigEndian(b, 0, 8080);
  w::writeI32LittleEndian(b, 4, -2);
  // 8080 is 0x1F90, written big-endian as 00 00 1F 90. -2 is 0xFFFFFFFE, written little-endian as
  // FE FF FF FF.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0x1F, 0x90, 0xFE, 0xFF, 0xFF, 0xFF}), b);
  EXPECT_EQ(w::readU32BigEndian(b, 0), 8080u);
  EXPECT_EQ(w::readI32LittleEndian(b, 4), -2);
}

TEST(FieldAccess, TextStopsAtZeroOrBufferEnd) {
  std::vector<uint8_t> b = {'a', 'b', 0, 'c', 'd'};
  EXPECT_EQ(w::readText(b, 0), "ab");
  EXPECT_EQ(w::readText(b, 3), "cd");  // no zero before the end: stops at the end
  // An offset past the end gives an empty string.
  EXPECT_EQ(w::readText(b, 9), "");
}
