// The three change commands byte for byte, against buffers built by hand from the field tables,
// with DHCP off and on, and the ParamModify answer's result byte.
#include "telvane/discovery/change_wire_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "telvane/webaccess/des.h"

namespace w = telvane::wire;

namespace {

// Every expected buffer starts as all zeros, so any byte a test does not set must also come out
// zero from the builder. That is how the tests prove that unset fields, and fields left out under
// DHCP, stay empty.
std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// Copies the text without its terminating zero, which comes from the zeroed buffer instead. memcpy
// does not check bounds, so offset plus text length must stay within the buffer.
void put(std::vector<uint8_t>& b, size_t offset, const std::string& text) {
  std::memcpy(b.data() + offset, text.data(), text.size());
}

// Writes v least significant byte first. For example 8080 is 0x1F90, so it lands as 90 1F 00 00,
// the same bytes the port test below reads back.
void putLe(std::vector<uint8_t>& b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// One set of values is shared by all three builders. dhcp sets both the dhcp byte and
// addressFieldsEnabled, which is why the expected buffers leave out the new address, mask, gateway
// and DNS texts when dhcp is true.
w::ChangeCommandValues sample(bool dhcp) {
  w::ChangeCommandValues v;
  v.currentAddressText = "192.168.1.10";
  v.addressFieldsEnabled = !dhcp;
  v.newAddress = 0xC0A8016F;  // 192.168.1.111
  v.mask = 0xFFFFFF00;
  v.gateway = 0xC0A80101;
  v.dns = 0x08080808;
  v.dhcp = dhcp ? 1 : 0;
  v.httpPort = 8080;
  v.rtspPort = 554;
  v.channel = 4;
  v.macText = "00:1A:2B:3C:4D:5E";
  v.userName = "vexar";
  v.password = "secret";
  return v;
}

// Builds the expected enciphered password. The text is zero-padded to 32 bytes and run through ECB
// DES as four 8-byte blocks with a fixed key. Texts must be 32 bytes or shorter, since the memcpy
// into plain is unchecked.
std::array<uint8_t, 32> desOfText(const std::string& text) {
  std::array<uint8_t, 32> plain{}, out{};
  std::memcpy(plain.data(), text.data(), text.size());
  const uint8_t key[8] = {'5', '2', '0', '7', '5', '2', '0', '7'};
  telvane::des::encryptEcb(key, plain.data(), out.data(), 32);
  return out;
}

}  // namespace

TEST(ChangeCommands, OldModifyWithAndWithoutDhcp) {
  for (bool dhcp : {false, true}) {
    SCOPED_TRACE(dhcp ? "dhcp on" : "dhcp off");
    // In this 263-byte form the three address texts sit 48 bytes apart, at 61, 109 and 157, and
    // only when dhcp is off. The current address at 13 and the dhcp byte at 253 are written in
    // both cases.
    auto expected = zeros(263);
    put(expected, 0, "search.....");
    expected[12] = 3;
    put(expected, 13, "192.168.1.10");
    if (!dhcp) {
      put(expected, 61, "192.168.1.111");
      put(expected, 109, "255.255.255.0");
      put(expected, 157, "192.168.1.1");
    }
    expected[253] = dhcp ? 1 : 0;
    EXPECT_EQ(w::buildOldModify(sample(dhcp)), expected);
  }
}

TEST(ChangeCommands, ModifyWithAndWithoutDhcp) {
  for (bool dhcp : {false, true}) {
    SCOPED_TRACE(dhcp ? "dhcp on" : "dhcp off");
    // This 180-byte form packs its four address texts 16 bytes apart, from 29 to 77. After them
    // come the MAC as six raw bytes at 93, three little-endian words at 100, 104 and 108, and the
    // dhcp byte at 112.
    auto expected = zeros(180);
    put(expected, 0, "searching..");
    expected[12] = 3;
    put(expected, 13, "192.168.1.10");
    if (!dhcp) {
      put(expected, 29, "192.168.1.111");
      put(expected, 45, "255.255.255.0");
      put(expected, 61, "192.168.1.1");
      put(expected, 77, "8.8.8.8");
    }
    const uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(expected.data() + 93, mac, 6);
    putLe(expected, 100, 8080);
    putLe(expected, 104, 554);
    putLe(expected, 108, 4);
    expected[112] = dhcp ? 1 : 0;
    EXPECT_EQ(w::buildModify(sample(dhcp)), expected);
  }
}

// With 8080 the port bytes read 90 1F 00 00. With the MAC text cleared, the six MAC bytes and the
// byte after them (93 through 99) are all zero.
TEST(ChangeCommands, ModifyPortIsLittleEndianAndEmptyMacIsZero) {
  auto v = sample(false);
  v.macText.clear();
  auto b = w::buildModify(v);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 100, b.begin() + 104), (std::vector<uint8_t>{0x90, 0x1F, 0x00, 0x00}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 93, b.begin() + 100), std::vector<uint8_t>(7, 0));
}

// Each colon-separated group is read as hex, and case does not matter. A group that fails to parse
// leaves its own byte and every later byte zero. A text with no colons yields only its first byte,
// as "AABBCC" gives 0xAA and then zeros.
TEST(ChangeCommands, MacTextGroupsThatDoNotParseStayZero) {
  EXPECT_EQ(w::macBytesFromText("00:1a:2B:3c:4D:5e"), (std::array<uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  EXPECT_EQ(w::macBytesFromText("AA:BB:zz:CC:DD:EE"), (std::array<uint8_t, 6>{0xAA, 0xBB, 0, 0, 0, 0}));
  EXPECT_EQ(w::macBytesFromText(""), (std::array<uint8_t, 6>{}));
  EXPECT_EQ(w::macBytesFromText("AABBCC"), (std::array<uint8_t, 6>{0xAA, 0, 0, 0, 0, 0}));
}

TEST(ChangeCommands, ParamModifyWithAndWithoutDhcp) {
  for (bool dhcp : {false, true}) {
    SCOPED_TRACE(dhcp ? "dhcp on" : "dhcp off");
    // In this 424-byte form the MAC is carried as text twice, at 66 and 172. The dhcp byte comes
    // before the address block, not after it, and the password at 392 is enciphered rather than
    // plain.
    auto expected = zeros(424);
    put(expected, 0, "searching..");
    expected[12] = 12;
    put(expected, 16, "Fuck_Ip");
    put(expected, 32, "Fuck_Mac");
    put(expected, 50, "192.168.1.10");
    put(expected, 66, "00:1A:2B:3C:4D:5E");
    putLe(expected, 84, 62);
    expected[88] = dhcp ? 1 : 0;
    if (!dhcp) {
      put(expected, 92, "192.168.1.111");
      put(expected, 108, "255.255.255.0");
      put(expected, 124, "192.168.1.1");
      put(expected, 140, "8.8.8.8");
    }
    put(expected, 172, "00:1A:2B:3C:4D:5E");
    putLe(expected, 208, 768);
    putLe(expected, 308, 8080);
    putLe(expected, 312, 554);
    putLe(expected, 324, 4);
    put(expected, 360, "vexar");
    // The expected cipher comes from the same DES routine, so this test checks where the field
    // sits and how it is padded, not the cipher itself.
    auto password = desOfText("secret");
    std::memcpy(expected.data() + 392, password.data(), 32);
    EXPECT_EQ(w::buildParamModify(sample(dhcp)), expected);
  }
}

TEST(ChangeCommands, ParamModifyWithEmptyMacAndPassword) {
  auto v = sample(false);
  v.macText.clear();
  v.password.clear();
  auto b = w::buildParamModify(v);
  // Both 18-byte MAC text fields stay all zero for an empty MAC, including the byte where a
  // terminator would go.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 66, b.begin() + 84), std::vector<uint8_t>(18, 0));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 172, b.begin() + 190), std::vector<uint8_t>(18, 0));
  // An empty password is still a whole enciphered field: four equal blocks of eight zeros.
  auto empty = desOfText("");
  EXPECT_TRUE(std::equal(empty.begin(), empty.end(), b.begin() + 392));
  EXPECT_TRUE(std::equal(b.begin() + 392, b.begin() + 400, b.begin() + 416));
}

TEST(ChangeCommands, OverlongTextsKeepTheirTerminatingZero) {
  auto v = sample(false);
  v.macText = "00:1A:2B:3C:4D:5E:6F:70";  // longer than the 18-byte field
  v.password = std::string(40, 'p');
  auto b = w::buildParamModify(v);
  // The 23-character MAC text is cut to 17 characters, so the last of the 18 bytes holds the
  // terminating zero and the string read at 66 stops there.
  EXPECT_EQ(b[66 + 17], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[66])), "00:1A:2B:3C:4D:5E");
  // Byte 84 still holds the same word as in the full-sample test, which shows the cut text did not
  // spill into the next field.
  EXPECT_EQ(b[84], 62) << "the next field is untouched";
  // The 40-character password is likewise cut to 31 characters before enciphering, leaving room
  // for a zero in the 32-byte field.
  auto password = desOfText(std::string(31, 'p'));
  EXPECT_TRUE(std::equal(password.begin(), password.end(), b.begin() + 392));
}

TEST(ChangeCommands, ParamModifyAnswerResultByte) {
  // The result is the byte at index 13, so an answer needs at least 14 bytes. A 13-byte or empty
  // answer gives nullopt, while a result byte of 0 is still a value.
  std::vector<uint8_t> answer(14, 0);
  answer[13] = 16;
  EXPECT_EQ(w::paramModifyResult(answer), std::optional<uint8_t>(16));
  answer[13] = 0;
  EXPECT_EQ(w::paramModifyResult(answer), std::optional<uint8_t>(0));
  answer.resize(13);
  EXPECT_EQ(w::paramModifyResult(answer), std::nullopt);
  EXPECT_EQ(w::paramModifyResult({}), std::nullopt);
}
