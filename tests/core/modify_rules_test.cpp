// The Modify IP check rules as tables: address octet, mask, the two segment rules, the decimal
// reading of panel texts and every branch and boundary of the port rule.
#include "telvane/netconfig/modify_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/ipv4.h"
#include "telvane/netconfig/modify_messages.h"

namespace telvane {
namespace {

// Converts dotted text to the 32-bit address value the rules take, dereferencing the parse result
// unchecked, so it is only given well-formed literals from these tables.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

TEST(ModifyRules, AddressOctetLooksOnlyAtTheLastOctet) {
  struct Case {
    const char* address;
    bool passes;
  } cases[] = {
      {"192.168.1.0", false}, {"192.168.1.255", false}, {"0.0.0.1", true},          {"255.255.255.254", true},
      {"10.0.0.128", true},   {"0.0.0.0", false},       {"255.255.255.255", false}, {"255.0.0.1", true},
  };
  for (const Case& c : cases) EXPECT_EQ(addressOctetPasses(ip(c.address)), c.passes) << c.address;
}

TEST(ModifyRules, MaskIsOnesFromTheTopThenZeros) {
  struct Case {
    const char* mask;
    bool passes;
  } cases[] = {
      {"255.255.255.0", true},   {"255.255.0.255", false},   {"0.0.0.0", true},         {"255.255.255.255", true},
      {"255.255.255.128", true}, {"255.255.255.129", false}, {"0.255.255.255", false},  {"128.0.0.0", true},
      {"255.254.255.0", false},  {"255.255.254.0", true},    {"255.255.255.252", true}, {"0.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(maskPasses(c.mask), c.passes) << c.mask;
}

TEST(ModifyRules, MaskedSegmentComparesGatewayAndAddressUnderTheMask) {
  struct Case {
    const char* address;
    const char* mask;
    const char* gateway;
    bool same;
  } cases[] = {
      {"192.168.1.10", "255.255.255.0", "192.168.1.1", true},
      {"192.168.1.10", "255.255.255.0", "192.168.2.1", false},
      {"10.1.2.3", "255.0.0.0", "10.9.9.9", true},
      {"10.1.2.3", "255.255.0.0", "10.2.2.3", false},
      // A 0.0.0.0 mask makes every gateway the same segment.
      {"10.1.2.3", "0.0.0.0", "172.16.0.1", true},
      {"192.168.1.10", "255.255.255.255", "192.168.1.10", true},
      {"192.168.1.10", "255.255.255.255", "192.168.1.11", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sameMaskedSegment(c.address, c.mask, c.gateway), c.same)
        << c.address << " " << c.mask << " " << c.gateway;
}

// The last octet is ignored, so .1 and .255 after 10.1.2 are the same segment, while a change in
// the third octet or in the first makes them differ.
TEST(ModifyRules, ShortSegmentComparesTheFirstThreeOctets) {
  EXPECT_TRUE(sameShortSegment(ip("10.1.2.3"), ip("10.1.2.1")));
  EXPECT_TRUE(sameShortSegment(ip("10.1.2.3"), ip("10.1.2.255")));
  EXPECT_FALSE(sameShortSegment(ip("10.1.2.3"), ip("10.1.3.1")));
  EXPECT_FALSE(sameShortSegment(ip("10.1.2.3"), ip("11.1.2.3")));
}

// The table pins the panel's reading: leading blanks and tabs are skipped, one sign is taken,
// leading zeros are harmless, reading stops at the first non-digit, text without digits gives 0,
// and a value past the 32-bit range is held at 2147483647.
TEST(ModifyRules, DecimalTextsReadLikeThePanel) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"080", 80},    {"80", 80},     {" 12x", 12}, {"-5", -5},
      {"+7", 7},      {"", 0},        {"abc", 0},   {"99999999999", 2147483647},
      {"8080", 8080}, {"\t554", 554},
  };
  for (const Case& c : cases) EXPECT_EQ(decimalValue(c.text), c.value) << "'" << c.text << "'";
}

// Every field is raw panel text, so port and type numbers go through the same decimal reading, and
// an empty type reads as 0.
struct PortCase {
  const char* name;
  const char* http;
  const char* rtsp;
  const char* channel;
  const char* model;
  const char* type;
  const char* message;  // nullptr: passes
};

const PortCase kPortCases[] = {
    // Not a DVR, below type 500: every check.
    {"plain pass", "80", "554", "1", "IPCAMERA", "300", nullptr},
    {"leading zero http", "080", "554", "1", "IPCAMERA", "300", nullptr},
    {"rtsp equals http", "8080", "8080", "1", "IPCAMERA", "300", modify_message::kPortRepeated},
    {"channel equals http", "8080", "554", "8080", "IPCAMERA", "300", modify_message::kPortRepeated},
    {"channel equals rtsp", "8080", "554", "554", "IPCAMERA", "300", modify_message::kPortRepeated},
    {"http 4000", "4000", "554", "1", "IPCAMERA", "300", modify_message::kPortRepeated},
    {"rtsp 4000", "80", "4000", "1", "IPCAMERA", "300", modify_message::kPortRepeated},
    {"channel 4000", "80", "554", "4000", "IPCAMERA", "300", modify_message::kPortRepeated},
    {"http 8999", "8999", "554", "1", "IPCAMERA", "300", modify_message::kPortRepeated},
    {"rtsp 8999", "80", "8999", "1", "IPCAMERA", "300", modify_message::kPortRepeated},
    {"channel 8999", "80", "554", "8999", "IPCAMERA", "300", modify_message::kPortRepeated},
    {"rtsp 80", "8080", "80", "1", "IPCAMERA", "300", modify_message::kRtspPortRange},
    {"rtsp 1024", "80", "1024", "1", "IPCAMERA", "300", modify_message::kRtspPortRange},
    {"rtsp 1025", "80", "1025", "1", "IPCAMERA", "300", nullptr},
    {"rtsp 65534", "80", "65534", "1", "IPCAMERA", "300", nullptr},
    {"rtsp 65535", "80", "65535", "1", "IPCAMERA", "300", modify_message::kRtspPortRange},
    {"http 554", "554", "1025", "1", "IPCAMERA", "300", modify_message::kHttpPortRange},
    {"http 1024", "1024", "554", "1", "IPCAMERA", "300", modify_message::kHttpPortRange},
    {"http 1025", "1025", "554", "1", "IPCAMERA", "300", nullptr},
    {"http 65534", "65534", "554", "1", "IPCAMERA", "300", nullptr},
    {"http 65535", "65535", "554", "1", "IPCAMERA", "300", modify_message::kHttpPortRange},
    {"empty type counts as 0", "80", "80", "1", "IPCAMERA", "", modify_message::kPortRepeated},
    {"lower-case dvr is no DVR", "80", "80", "1", "dvr", "300", modify_message::kPortRepeated},
    // Not a DVR, type 500 and up: the HTTP range only.
    {"type 500 equal ports", "80", "80", "80", "IPCAMERA", "500", nullptr},
    {"type 500 taken ports", "80", "4000", "8999", "IPCAMERA", "500", nullptr},
    {"type 500 rtsp 80", "8080", "80", "1", "IPCAMERA", "500", nullptr},
    {"type 500 http 65535", "65535", "554", "1", "IPCAMERA", "500", modify_message::kHttpPortRange},
    {"type 499 still all checks", "80", "80", "1", "IPCAMERA", "499", modify_message::kPortRepeated},
    // DVR below 800.
    {"dvr pass", "80", "554", "1", "DVR", "300", nullptr},
    {"dvr rtsp equals http", "80", "80", "1", "DVR", "300", modify_message::kPortRepeated},
    {"dvr channel equals http", "8080", "554", "8080", "DVR", "300", modify_message::kPortRepeated},
    {"dvr channel equals rtsp allowed", "80", "554", "554", "DVR", "300", nullptr},
    {"dvr 4000", "80", "554", "4000", "DVR", "300", modify_message::kPortRepeated},
    {"dvr 8999", "80", "8999", "1", "DVR", "300", modify_message::kPortRepeated},
    {"dvr no rtsp range", "8080", "80", "1", "DVR", "300", nullptr},
    {"dvr http range", "65535", "554", "1", "DVR", "300", modify_message::kHttpPortRange},
    {"dvr inside model text", "80", "80", "1", "HDVR-4", "799", modify_message::kPortRepeated},
    {"dvr type 500 still checked", "80", "80", "1", "DVR", "500", modify_message::kPortRepeated},
    // DVR of type 800 and up: anything goes.
    {"dvr 800 equal ports", "4000", "4000", "4000", "DVR", "800", nullptr},
    {"dvr 800 http 65535", "65535", "80", "1", "DVR", "800", nullptr},
};

class PortRule : public testing::TestWithParam<PortCase> {};

TEST_P(PortRule, GivesTheExpectedVerdict) {
  const PortCase& c = GetParam();
  // checkPorts returns no value when the ports pass, otherwise the text of the first failing
  // check.
  std::optional<std::string> got = checkPorts(c.http, c.rtsp, c.channel, c.model, c.type);
  if (c.message == nullptr) {
    // gtest evaluates the streamed message only when the expectation fails, which is exactly when
    // got holds a value, so this dereference is only reached with a value present.
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    // ASSERT ends the test on failure, so the dereference below never meets an empty optional.
    ASSERT_TRUE(got.has_value());
    // Comparing std::string with const char* compares the text, not pointers.
    EXPECT_EQ(*got, c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PortRule, testing::ValuesIn(kPortCases),
                         [](const testing::TestParamInfo<PortCase>& param) {
                           // gtest accepts only letters, digits and underscores in parameter
                           // names, so "lower-case dvr is no DVR" becomes
                           // "lower_case_dvr_is_no_DVR"; names must also stay distinct after this
                           // replacement.
                           std::string n = param.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace telvane
