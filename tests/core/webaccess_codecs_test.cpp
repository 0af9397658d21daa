// Base64 against RFC 4648 and DES against the published FIPS 81 and NBS validation vectors.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "telvane/webaccess/base64.h"
#include "telvane/webaccess/des.h"

namespace telvane {
namespace {

// Turns each pair of hex digits into one byte through std::stoul base 16. For example,
// "0123456789ABCDEF" gives 8 bytes from 0x01 to 0xEF. The condition i + 1 < size stops before a
// lone last digit, so "ABC" yields only 0xAB. A pair that is not hex makes stoul throw.
std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes upper-case digits, high nibble first, so results compare directly with vectors written in
// upper case. For example, 0xE9 becomes "E9".
std::string toHex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    // data[i] is uint8_t, so shifting right by 4 always gives an index from 0 to 15.
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// ---- Base64 ----

TEST(Base64, Rfc4648TestVectors) {
  // Input lengths 0 to 6 cover every remainder mod 3. A remainder of 1 ends in two '=', a
  // remainder of 2 ends in one, and 0 needs no padding.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [input, expected] : cases) {
    char out[64];
    // Pre-filling with 'X' means a missing terminator leaves trailing X's, which EXPECT_STREQ
    // reports, instead of the output matching by chance.
    std::memset(out, 'X', sizeof out);
    char* r = Base64Encode(reinterpret_cast<const unsigned char*>(input), std::strlen(input), out);
    // Base64Encode returns the output buffer it was given.
    EXPECT_EQ(r, out);
    EXPECT_STREQ(out, expected) << "input \"" << input << "\"";
    // base64EncodedSize must give the text length without the terminator. For example, 4 input
    // bytes give 8 characters ("Zm9vYg==").
    EXPECT_EQ(std::strlen(out), base64EncodedSize(std::strlen(input)));
  }
}

TEST(Base64, OutputIsTerminatedRightAfterTheText) {
  char out[16];
  std::memset(out, 'X', sizeof out);
  // Two bytes encode to four characters, so the zero belongs at index 4.
  Base64Encode(reinterpret_cast<const unsigned char*>("ab"), 2, out);
  EXPECT_EQ(out[4], '\0');
  // This checks that the encoder writes exactly the text plus one terminating byte.
  EXPECT_EQ(out[5], 'X') << "nothing may be written behind the terminating zero";
  // Reuses the filled buffer with length 0. Only out[0] should change.
  Base64Encode(reinterpret_cast<const unsigned char*>("ab"), 0, out);
  EXPECT_EQ(out[0], '\0') << "an empty input gives an empty text";
}

// Inputs at or above 0x80 check that bytes are read as unsigned values. For example, the single
// byte 0xFF splits into sextets 63 and 48 (the last two bits padded with zeros). These map to '/'
// and 'w', which gives "/w==".
TEST(Base64, HighBytesEncodeAsUnsignedValues) {
  const std::pair<std::vector<uint8_t>, const char*> cases[] = {
      {{0x80}, "gA=="},
      {{0xFF}, "/w=="},
      {{0xFF, 0xFF, 0xFF}, "////"},
      {{0xFB, 0xFF}, "+/8="},
      {{0x00, 0x80, 0xFE}, "AID+"},
      {{0xC3, 0xA9, 0x3A, 0xE9}, "w6k66Q=="},  // "é:" in UTF-8, then 0xE9 as in a single-byte code page
  };
  for (const auto& [bytes, expected] : cases) {
    char out[32];
    Base64Encode(bytes.data(), bytes.size(), out);
    // The failure message shows the input bytes in hex, since they are not printable.
    EXPECT_STREQ(out, expected) << toHex(bytes.data(), bytes.size());
  }
}

TEST(Base64, BasicAuthorizationTokens) {
  // base64Encode is the string-returning form used for authorization tokens.
  EXPECT_EQ(base64Encode("admin:admin"), "YWRtaW46YWRtaW4=");
  EXPECT_EQ(base64Encode("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");  // RFC 7617's example
  // "vexar:" has 6 bytes, a multiple of 3, so it encodes to 8 characters with no padding.
  EXPECT_EQ(base64Encode("vexar:"), "dmV4YXI6") << "an empty password still encodes the colon";
}

TEST(Base64, EveryByteValueRoundTripsThroughTheAlphabet) {
  // Each of the 64 symbols appears for the 6-bit value it stands for.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Checks all 64 table entries one at a time, including '+' for 62 and '/' for 63.
  for (unsigned v = 0; v < 64; ++v) {
    // Shifting left by 2 places v in the top six bits of the first byte, which become the first
    // output symbol. The result never exceeds 252, so it fits in a byte. For example, v = 63 gives
    // 0xFC, which should encode as '/'.
    uint8_t b[3] = {static_cast<uint8_t>(v << 2), 0, 0};
    char out[8];
    Base64Encode(b, 3, out);
    EXPECT_EQ(out[0], alphabet[v]);
  }
}

TEST(Base64, NullInputGivesEmptyText) {
  char out[8] = "XXXXXXX";
  // A null input with a nonzero length gives an empty text and still returns out.
  EXPECT_EQ(Base64Encode(nullptr, 5, out), out);
  EXPECT_STREQ(out, "");
  // A null output buffer makes the call return nullptr instead of writing.
  EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>("a"), 1, nullptr), nullptr);
}

// ---- DES ----

struct DesVector {
  // Each field holds 16 hex digits, which is 8 bytes: a DES key or block.
  const char* key;
  const char* plain;
  const char* cipher;
};

// Enciphers one 8-byte block per vector with des::encryptBlock and compares upper-case hex. The
// set name labels failures, so a mismatch points to the table that caught it.
void expectVectors(const char* set, const std::vector<DesVector>& vectors) {
  for (const DesVector& v : vectors) {
    auto key = fromHex(v.key);
    auto plain = fromHex(v.plain);
    uint8_t out[8];
    // The key bytes, parity included, go straight to encryptBlock. Any parity handling is left to
    // the cipher.
    des::encryptBlock(key.data(), plain.data(), out);
    EXPECT_EQ(toHex(out, 8), v.cipher) << set << ": key " << v.key << " plaintext " << v.plain;
  }
}

// encryptEcb is given 24 bytes, which is three whole blocks. Each block is enciphered on its own,
// so the expected text is three 8-byte results in a row.
TEST(Des, Fips81EcbExample) {
  // FIPS 81, appendix B: "Now is the time for all " under key 0123456789ABCDEF.
  auto key = fromHex("0123456789ABCDEF");
  const char* text = "Now is the time for all ";
  uint8_t out[24];
  // The last argument is a length in bytes, not in blocks.
  des::encryptEcb(key.data(), reinterpret_cast<const uint8_t*>(text), out, 24);
  EXPECT_EQ(toHex(out, 24), "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53");
}

// The second vector enciphers to all zero bytes, which also shows that an all-zero ciphertext is a
// valid output.
TEST(Des, TextbookExample) {
  expectVectors("worked example", {{"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
                                   {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"}});
}

// Every byte of key 0101010101010101 has only its lowest bit set. That is the parity bit, which
// the parity test below shows has no effect, so these vectors run under an all-zero effective key.
// The plaintext walks one set bit from the most significant position to the least.
TEST(Des, NbsVariablePlaintextKnownAnswers) {
  // Exercises the initial and final permutations and the expansion: one plaintext bit at a time.
  expectVectors("variable plaintext", {
                                          {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
                                          {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
                                          {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
                                          {"0101010101010101", "1000000000000000", "4BD388FF6CD81D4F"},
                                          {"0101010101010101", "0800000000000000", "20B9E767B2FB1456"},
                                          {"0101010101010101", "0400000000000000", "55579380D77138EF"},
                                          {"0101010101010101", "0200000000000000", "6CC5DEFAAF04512F"},
                                          {"0101010101010101", "0100000000000000", "0D9F279BA5D87260"},
                                          {"0101010101010101", "0080000000000000", "D9031B0271BD5A0A"},
                                          {"0101010101010101", "0040000000000000", "424250B37C3DD951"},
                                          {"0101010101010101", "0020000000000000", "B8061B7ECD9A21E5"},
                                          {"0101010101010101", "0010000000000000", "F15D0F286B65BD28"},
                                          {"0101010101010101", "0008000000000000", "ADD0CC8D6E5DEBA1"},
                                          {"0101010101010101", "0004000000000000", "E6D5F82752AD63D1"},
                                          {"0101010101010101", "0002000000000000", "ECBFE3BD3F591A5E"},
                                          {"0101010101010101", "0001000000000000", "F356834379D165CD"},
                                          {"0101010101010101", "0000800000000000", "2B9F982F20037FA9"},
                                          {"0101010101010101", "0000400000000000", "889DE068A16F0BE6"},
                                          {"0101010101010101", "0000200000000000", "E19E275D846A1298"},
                                          {"0101010101010101", "0000100000000000", "329A8ED523D71AEC"},
                                          {"0101010101010101", "0000080000000000", "E7FCE22557D23C97"},
                                          {"0101010101010101", "0000040000000000", "12A9F5817FF2D65D"},
                                          {"0101010101010101", "0000020000000000", "A484C3AD38DC9C19"},
                                          {"0101010101010101", "0000010000000000", "FBE00A8A1EF8AD72"},
                                          {"0101010101010101", "0000008000000000", "750D079407521363"},
                                          {"0101010101010101", "0000004000000000", "64FEED9C724C2FAF"},
                                          {"0101010101010101", "0000002000000000", "F02B263B328E2B60"},
                                          {"0101010101010101", "0000001000000000", "9D64555A9A10B852"},
                                          {"0101010101010101", "0000000800000000", "D106FF0BED5255D7"},
                                          {"0101010101010101", "0000000400000000", "E1652C6B138C64A5"},
                                          {"0101010101010101", "0000000200000000", "E428581186EC8F46"},
                                          {"0101010101010101", "0000000100000000", "AEB5F5EDE22D1A36"},
                                          {"0101010101010101", "0000000080000000", "E943D7568AEC0C5C"},
                                          {"0101010101010101", "0000000040000000", "DF98C8276F54B04B"},
                                          {"0101010101010101", "0000000020000000", "B160E4680F6C696F"},
                                          {"0101010101010101", "0000000010000000", "FA0752B07D9C4AB8"},
                                          {"0101010101010101", "0000000008000000", "CA3A2B036DBC8502"},
                                          {"0101010101010101", "0000000004000000", "5E0905517BB59BCF"},
                                          {"0101010101010101", "0000000002000000", "814EEB3B91D90726"},
                                          {"0101010101010101", "0000000001000000", "4D49DB1532919C9F"},
                                          {"0101010101010101", "0000000000800000", "25EB5FC3F8CF0621"},
                                          {"0101010101010101", "0000000000400000", "AB6A20C0620D1C6F"},
                                          {"0101010101010101", "0000000000200000", "79E90DBC98F92CCA"},
                                          {"0101010101010101", "0000000000100000", "866ECEDD8072BB0E"},
                                          {"0101010101010101", "0000000000080000", "8B54536F2F3E64A8"},
                                          {"0101010101010101", "0000000000040000", "EA51D3975595B86B"},
                                          {"0101010101010101", "0000000000020000", "CAFFC6AC4542DE31"},
                                          {"0101010101010101", "0000000000010000", "8DD45A2DDF90796C"},
                                          {"0101010101010101", "0000000000008000", "1029D55E880EC2D0"},
                                          {"0101010101010101", "0000000000004000", "5D86CB23639DBEA9"},
                                          {"0101010101010101", "0000000000002000", "1D1CA853AE7C0C5F"},
                                          {"0101010101010101", "0000000000001000", "CE332329248F3228"},
                                          {"0101010101010101", "0000000000000800", "8405D1ABE24FB942"},
                                          {"0101010101010101", "0000000000000400", "E643D78090CA4207"},
                                          {"0101010101010101", "0000000000000200", "48221B9937748A23"},
                                          {"0101010101010101", "0000000000000100", "DD7C0BBD61FAFD54"},
                                          {"0101010101010101", "0000000000000080", "2FBC291A570DB5C4"},
                                          {"0101010101010101", "0000000000000040", "E07C30D7E4E26E12"},
                                          {"0101010101010101", "0000000000000020", "0953E2258E8E90A1"},
                                          {"0101010101010101", "0000000000000010", "5B711BC4CEEBF2EE"},
                                          {"0101010101010101", "0000000000000008", "CC083F1E6D9E85F6"},
                                          {"0101010101010101", "0000000000000004", "D2FD8867D50D2DFE"},
                                          {"0101010101010101", "0000000000000002", "06E7EA22CE92708F"},
                                          {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
                                      });
}

// The key walks one set bit through the seven high bits of each byte, with the lowest bit of every
// byte held at 1. Seven positions in each of eight bytes gives 56 vectors. The plaintext stays
// zero, so only the key schedule varies.
TEST(Des, NbsVariableKeyKnownAnswers) {
  // Exercises PC-1, PC-2 and the shift schedule: one key bit at a time (parity bits excluded).
  expectVectors("variable key", {
                                    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
                                    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
                                    {"2001010101010101", "0000000000000000", "7AD16FFB79C45926"},
                                    {"1001010101010101", "0000000000000000", "D3746294CA6A6CF3"},
                                    {"0801010101010101", "0000000000000000", "809F5F873C1FD761"},
                                    {"0401010101010101", "0000000000000000", "C02FAFFEC989D1FC"},
                                    {"0201010101010101", "0000000000000000", "4615AA1D33E72F10"},
                                    {"0180010101010101", "0000000000000000", "2055123350C00858"},
                                    {"0140010101010101", "0000000000000000", "DF3B99D6577397C8"},
                                    {"0120010101010101", "0000000000000000", "31FE17369B5288C9"},
                                    {"0110010101010101", "0000000000000000", "DFDD3CC64DAE1642"},
                                    {"0108010101010101", "0000000000000000", "178C83CE2B399D94"},
                                    {"0104010101010101", "0000000000000000", "50F636324A9B7F80"},
                                    {"0102010101010101", "0000000000000000", "A8468EE3BC18F06D"},
                                    {"0101800101010101", "0000000000000000", "A2DC9E92FD3CDE92"},
                                    {"0101400101010101", "0000000000000000", "CAC09F797D031287"},
                                    {"0101200101010101", "0000000000000000", "90BA680B22AEB525"},
                                    {"0101100101010101", "0000000000000000", "CE7A24F350E280B6"},
                                    {"0101080101010101", "0000000000000000", "882BFF0AA01A0B87"},
                                    {"0101040101010101", "0000000000000000", "25610288924511C2"},
                                    {"0101020101010101", "0000000000000000", "C71516C29C75D170"},
                                    {"0101018001010101", "0000000000000000", "5199C29A52C9F059"},
                                    {"0101014001010101", "0000000000000000", "C22F0A294A71F29F"},
                                    {"0101012001010101", "0000000000000000", "EE371483714C02EA"},
                                    {"0101011001010101", "0000000000000000", "A81FBD448F9E522F"},
                                    {"0101010801010101", "0000000000000000", "4F644C92E192DFED"},
                                    {"0101010401010101", "0000000000000000", "1AFA9A66A6DF92AE"},
                                    {"0101010201010101", "0000000000000000", "B3C1CC715CB879D8"},
                                    {"0101010180010101", "0000000000000000", "19D032E64AB0BD8B"},
                                    {"0101010140010101", "0000000000000000", "3CFAA7A7DC8720DC"},
                                    {"0101010120010101", "0000000000000000", "B7265F7F447AC6F3"},
                                    {"0101010110010101", "0000000000000000", "9DB73B3C0D163F54"},
                                    {"0101010108010101", "0000000000000000", "8181B65BABF4A975"},
                                    {"0101010104010101", "0000000000000000", "93C9B64042EAA240"},
                                    {"0101010102010101", "0000000000000000", "5570530829705592"},
                                    {"0101010101800101", "0000000000000000", "8638809E878787A0"},
                                    {"0101010101400101", "0000000000000000", "41B9A79AF79AC208"},
                                    {"0101010101200101", "0000000000000000", "7A9BE42F2009A892"},
                                    {"0101010101100101", "0000000000000000", "29038D56BA6D2745"},
                                    {"0101010101080101", "0000000000000000", "5495C6ABF1E5DF51"},
                                    {"0101010101040101", "0000000000000000", "AE13DBD561488933"},
                                    {"0101010101020101", "0000000000000000", "024D1FFA8904E389"},
                                    {"0101010101018001", "0000000000000000", "D1399712F99BF02E"},
                                    {"0101010101014001", "0000000000000000", "14C1D7C1CFFEC79E"},
                                    {"0101010101012001", "0000000000000000", "1DE5279DAE3BED6F"},
                                    {"0101010101011001", "0000000000000000", "E941A33F85501303"},
                                    {"0101010101010801", "0000000000000000", "DA99DBBC9A03F379"},
                                    {"0101010101010401", "0000000000000000", "B7FC92F91D8E92E9"},
                                    {"0101010101010201", "0000000000000000", "AE8E5CAA3CA04E85"},
                                    {"0101010101010180", "0000000000000000", "9CC62DF43B6EED74"},
                                    {"0101010101010140", "0000000000000000", "D863DBB5C59A91A0"},
                                    {"0101010101010120", "0000000000000000", "A1AB2190545B91D7"},
                                    {"0101010101010110", "0000000000000000", "0875041E64C570F7"},
                                    {"0101010101010108", "0000000000000000", "5A594528BEBEF1CC"},
                                    {"0101010101010104", "0000000000000000", "FCDB3291DE21F0C0"},
                                    {"0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
                                });
}

// The plaintext stays zero while each key is chosen to drive particular bits through P. A mismatch
// in this set alone points at that permutation rather than at the key schedule.
TEST(Des, NbsPermutationOperationKnownAnswers) {
  // Exercises the permutation P.
  expectVectors("permutation operation", {
                                             {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
                                             {"1007103489988020", "0000000000000000", "0C0CC00C83EA48FD"},
                                             {"10071034C8980120", "0000000000000000", "83BC8EF3A6570183"},
                                             {"1046103489988020", "0000000000000000", "DF725DCAD94EA2E9"},
                                             {"1086911519190101", "0000000000000000", "E652B53B550BE8B0"},
                                             {"1086911519580101", "0000000000000000", "AF527120C485CBB0"},
                                             {"5107B01519580101", "0000000000000000", "0F04CE393DB926D5"},
                                             {"1007B01519190101", "0000000000000000", "C9F00FFC74079067"},
                                             {"3107915498080101", "0000000000000000", "7CFD82A593252B4E"},
                                             {"3107919498080101", "0000000000000000", "CB49A2F9E91363E3"},
                                             {"10079115B9080140", "0000000000000000", "00B588BE70D23F56"},
                                             {"3107911598080140", "0000000000000000", "406A9A6AB43399AE"},
                                             {"1007D01589980101", "0000000000000000", "6CB773611DCA9ADA"},
                                             {"9107911589980101", "0000000000000000", "67FD21C17DBB5D70"},
                                             {"9107D01589190101", "0000000000000000", "9592CB4110430787"},
                                             {"1007D01598980120", "0000000000000000", "A6B7FF68A318DDD3"},
                                             {"1007940498190101", "0000000000000000", "4D102196C914CA16"},
                                             {"0107910491190401", "0000000000000000", "2DFA9F4573594965"},
                                             {"0107910491190101", "0000000000000000", "B46604816C0E0774"},
                                             {"0107940491190401", "0000000000000000", "6E7E6221A4F34E87"},
                                             {"19079210981A0101", "0000000000000000", "AA85E74643233199"},
                                             {"1007911998190801", "0000000000000000", "2E5A19DB4D1962D6"},
                                             {"10079119981A0801", "0000000000000000", "23A866A809D30894"},
                                             {"1007921098190101", "0000000000000000", "D812D961F017D320"},
                                             {"100791159819010B", "0000000000000000", "055605816E58608F"},
                                             {"1004801598190101", "0000000000000000", "ABD88E8B1B7716F1"},
                                             {"1004801598190102", "0000000000000000", "537AC95BE69DA1E1"},
                                             {"1004801598190108", "0000000000000000", "AED0F6AE3C25CDD8"},
                                             {"1002911598100104", "0000000000000000", "B3E35A5EE53E7B8D"},
                                             {"1002911598190104", "0000000000000000", "61C79C71921A2EF8"},
                                             {"1002911598100201", "0000000000000000", "E2F5728F0995013C"},
                                             {"1002911698100101", "0000000000000000", "1AEAC39A61F0A464"},
                                         });
}

// Both key and plaintext vary here, so these vectors reach S-box entries that the single-bit sets
// above may not touch.
TEST(Des, NbsSubstitutionTableKnownAnswers) {
  // Exercises every S-box entry class.
  expectVectors("substitution table", {
                                          {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
                                          {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
                                          {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
                                          {"3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
                                          {"04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095"},
                                          {"0113B970FD34F2CE", "059B5E0851CF143A", "86A560F10EC6D85B"},
                                          {"0170F175468FB5E6", "0756D8E0774761D2", "0CD3DA020021DC09"},
                                          {"43297FAD38E373FE", "762514B829BF486A", "EA676B2CB7DB2B7A"},
                                          {"07A7137045DA2A16", "3BDD119049372802", "DFD64A815CAF1A0F"},
                                          {"04689104C2FD3B2F", "26955F6835AF609A", "5C513C9C4886C088"},
                                          {"37D06BB516CB7546", "164D5E404F275232", "0A2AEEAE3FF4AB77"},
                                          {"1F08260D1AC2465E", "6B056E18759F5CCA", "EF1BF03E5DFA575A"},
                                          {"584023641ABA6176", "004BD6EF09176062", "88BF0DB6D70DEE56"},
                                          {"025816164629B007", "480D39006EE762F2", "A1F9915541020B56"},
                                          {"49793EBC79B3258F", "437540C8698F3CFA", "6FBF1CAFCFFD0556"},
                                          {"4FB05E1515AB73A7", "072D43A077075292", "2F22E49BAB7CA1AC"},
                                          {"49E95D6D4CA229BF", "02FE55778117F12A", "5A6B612CC26CCE4A"},
                                          {"018310DC409B26D6", "1D9D5C5018F728C2", "5F4C038ED12B2E41"},
                                          {"1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793"},
                                      });
}

// If parity is ignored, changing only the parity bits must leave the ciphertext unchanged.
TEST(Des, ParityBitsOfTheKeyAreIgnored) {
  auto key = fromHex("133457799BBCDFF1");
  auto flipped = key;
  // XOR with 1 flips the lowest bit of every byte, which is the parity position in each key byte.
  for (auto& b : flipped) b ^= 1;
  auto plain = fromHex("0123456789ABCDEF");
  uint8_t a[8], b[8];
  des::encryptBlock(key.data(), plain.data(), a);
  des::encryptBlock(flipped.data(), plain.data(), b);
  // Comparing two live results, with no stored vector, keeps this check independent of the tables
  // above.
  EXPECT_EQ(toHex(a, 8), toHex(b, 8));
}

// The input holds "admin" followed by 27 zero bytes, so blocks 1 to 3 are all zero. Their
// ciphertexts are therefore equal, which is why the expected text repeats one 16-digit group three
// times.
TEST(DesEncrypt, FourIndependentBlocksUnderTheBuiltInKey) {
  std::array<uint8_t, 32> in{};
  const char* pw = "admin";
  std::memcpy(in.data(), pw, 5);
  std::array<uint8_t, 32> out{};
  // DesEncrypt takes no length; it reads and writes 32 bytes, four blocks.
  DesEncrypt(in.data(), out.data());
  // Reference value from an independent DES implementation with key "52075207".
  EXPECT_EQ(toHex(out.data(), 32), "B0CF73687722DA976D97D368DD386F546D97D368DD386F546D97D368DD386F54");

  // Each block equals the single-block cipher of the same bytes under the key's character codes.
  const auto* key = reinterpret_cast<const uint8_t*>(kBuiltInDesKey);
  // Each output block must match a separate single-block encryption of the same input block. This
  // rules out any chaining between blocks.
  for (size_t b = 0; b < 4; ++b) {
    uint8_t single[8];
    des::encryptBlock(key, in.data() + 8 * b, single);
    EXPECT_EQ(toHex(out.data() + 8 * b, 8), toHex(single, 8)) << "block " << b;
  }
}

TEST(DesEncrypt, EqualBlocksGiveEqualCiphertextWherever) {
  std::array<uint8_t, 32> zero{};
  std::array<uint8_t, 32> out{};
  // All four zero input blocks must give the same ciphertext. That follows only if no block's
  // result depends on the others.
  DesEncrypt(zero.data(), out.data());
  for (size_t b = 1; b < 4; ++b) EXPECT_EQ(toHex(out.data() + 8 * b, 8), toHex(out.data(), 8));
  EXPECT_EQ(toHex(out.data(), 8), "6D97D368DD386F54");  // independent reference, key "52075207"

  std::array<uint8_t, 32> in{};
  // A block with bytes at and above 0x80, placed at offsets 0 and 24, so equal inputs sit at the
  // two ends of the buffer.
  const uint8_t block[8] = {'p', 'a', 's', 's', 0xE9, 0x80, 0x01, 0xFF};
  std::memcpy(in.data() + 0, block, 8);
  std::memcpy(in.data() + 24, block, 8);
  // Setting byte 8 makes block 1 differ from block 2, which stays all zero.
  in[8] = 1;  // other blocks differ
  DesEncrypt(in.data(), out.data());
  // Blocks 0 and 3 have equal plaintext, so their ciphertexts must be equal however far apart they
  // are.
  EXPECT_EQ(toHex(out.data(), 8), toHex(out.data() + 24, 8));
  // Blocks 1 and 2 differ in a single byte, so their ciphertexts must differ. This shows the
  // output depends on each block's own content.
  EXPECT_NE(toHex(out.data() + 8, 8), toHex(out.data() + 16, 8));
  EXPECT_NE(toHex(out.data(), 8), toHex(out.data() + 8, 8));
}

TEST(DesEncrypt, NullPointersDoNothing) {
  std::array<uint8_t, 32> in{};
  std::array<uint8_t, 32> out;
  // Filling out with 0xAA makes any write through the null-input call visible.
  out.fill(0xAA);
  DesEncrypt(nullptr, out.data());
  for (uint8_t b : out) EXPECT_EQ(b, 0xAA);
  // A null output with valid input must return without writing. The test passes simply by not
  // crashing.
  DesEncrypt(in.data(), nullptr);  // must not crash
}

// The expected bytes are computed once on the test thread before any worker starts. Eight threads
// then run 2000 encryptions each and compare against them.
TEST(DesEncrypt, SafeFromManyThreadsAtOnce) {
  std::array<uint8_t, 32> in{};
  std::memcpy(in.data(), "admin", 5);
  std::array<uint8_t, 32> expected{};
  DesEncrypt(in.data(), expected.data());
  std::vector<std::thread> threads;
  // Each thread counts only its own slot, so the counters are never shared between threads and
  // need no lock.
  std::array<int, 8> mismatches{};
  for (size_t t = 0; t < mismatches.size(); ++t) {
    // t is captured by value so each thread keeps its own slot index. in and expected are captured
    // by reference and are only read.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        std::array<uint8_t, 32> out{};
        DesEncrypt(in.data(), out.data());
        char b64[64];
        // 32 bytes make ten full 3-byte groups plus 2 left over: eleven 4-character groups, 44
        // characters ending in one '='. Any other length counts as a mismatch.
        Base64Encode(out.data(), out.size(), b64);
        if (out != expected || std::strlen(b64) != 44) ++mismatches[t];
      }
    });
  }
  // Joining every thread before reading mismatches ensures all counts are final and their writes
  // visible to the test thread.
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace telvane
