// Decoding replies and ONVIF records into rows: duplicates, kinds, text limits, numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/discovery_service.h"

using namespace telvane;

namespace {

// Replies are written here with literal offsets, independently of the decoder's field table.
struct Bytes {
  // Starts zero-filled, so any text shorter than its field ends in zero bytes without writing
  // them.
  std::vector<uint8_t> b;
  explicit Bytes(size_t n) : b(n, 0) {}
  // Copies no terminator: a text that fills its whole field has no zero after it, which the
  // text-limit tests rely on.
  Bytes& text(size_t o, const std::string& s) {
    std::memcpy(b.data() + o, s.data(), s.size());
    return *this;
  }
  Bytes& u8(size_t o, uint8_t v) {
    b[o] = v;
    return *this;
  }
  // Most significant byte first, e.g. 80 becomes 00 00 00 50.
  Bytes& be32(size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    return *this;
  }
  // Least significant byte first; the cast to unsigned keeps the two's-complement bytes of a
  // negative value.
  Bytes& le32(size_t o, int32_t v) {
    for (int i = 0; i < 4; ++i)
      b[o + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    return *this;
  }
  Bytes& mac(size_t o, std::initializer_list<uint8_t> m) {
    std::copy(m.begin(), m.end(), b.begin() + static_cast<std::ptrdiff_t>(o));
    return *this;
  }
};

// An ONVIF record written byte by byte, read through the record type the decoder takes.
OnvifResult asOnvifResult(const std::vector<uint8_t>& bytes) {
  OnvifResult record;
  // The caller's vector must hold at least sizeof(OnvifResult) bytes; every caller here builds it
  // at exactly that size.
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

// Old layout in 280 bytes: kind at 13, six MAC bytes from 23, mask at 30, address at 60, name at
// 90, big-endian HTTP and RTSP ports at 156 and 160, channel count at 164.
Bytes oldReply(const std::string& kind, const std::string& ip, uint8_t lastMac = 1) {
  Bytes r(280);
  r.text(0, "search.....").u8(12, 1).text(13, kind).mac(23, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, lastMac});
  r.text(30, "255.255.0.0").text(60, ip).text(90, "Lobby").be32(156, 80).be32(160, 554).u8(164, 4);
  return r;
}

// Probe layout in 348 bytes: kind at 13, MAC bytes from 23, address, mask, gateway and DNS at 30,
// 46, 62 and 78, name at 94, firmware at 158, little-endian type at 224, big-endian ports at 228
// and 232, DHCP byte at 248 (1 shows "Open") and channels at 249.
Bytes probeReply(const std::string& kind, const std::string& ip, uint8_t lastMac = 1) {
  Bytes r(348);
  r.text(0, "searching..").u8(12, 1).text(13, kind).mac(23, {0xab, 0xcd, 0xef, 0x01, 0x02, lastMac});
  r.text(30, ip).text(46, "255.255.255.0").text(62, "10.0.0.1").text(78, "8.8.8.8");
  r.text(94, "Gate camera").text(158, "V5.1.28.5").le32(224, 512).be32(228, 8080).be32(232, 10554);
  r.u8(248, 1).u8(249, 16);
  return r;
}

// Parameter layout in 544 bytes, carrying the MAC as text at 104; the type is little-endian at
// 300, ports are big-endian at 240 and 244, kind sits at 304 and firmware at 384.
Bytes paramReply(const std::string& kind, const std::string& ip, const std::string& macText) {
  Bytes r(544);
  r.text(0, "searching..").u8(12, 11).u8(20, 0).text(24, ip).text(40, "255.255.255.0").text(56, "10.0.0.1");
  r.text(72, "10.0.0.2").text(104, macText).text(144, "Yard NVR").be32(240, 81).be32(244, 555).u8(296, 32);
  r.le32(300, 700).text(304, kind).text(384, "2.0.1.99");
  return r;
}

// The New search layout has 14 columns, as the expected rows below show.
DeviceRowStore newStore() { return DeviceRowStore(columnCount(SearchMode::New)); }

}  // namespace

// MAC bytes are shown as upper-case hex pairs joined by colons, and the first row's index is "1".
TEST(ProbeDecoder, BuildsEveryColumn) {
  auto rows = newStore();
  auto r = probeReply("IPCAMERA", "10.0.0.20");
  decodeProbeReplyBuffer(r.b.data(), rows);
  ASSERT_EQ(rows.rowCount(), 1);
  std::vector<std::string> expected = {
      "1",       "IPCAMERA",          "Gate camera", "V5.1.28.5", "10.0.0.20", "255.255.255.0", "10.0.0.1",
      "8.8.8.8", "AB:CD:EF:01:02:01", "8080",        "10554",     "16",        "Open",          "512"};
  for (int c = 0; c < 14; ++c) EXPECT_EQ(rows.text(0, c), expected[static_cast<size_t>(c)]) << "column " << c;
}

// Unlike the probe's MAC bytes, the MAC text is copied unchanged, dashes and lower case kept.
TEST(ParamDecoder, BuildsEveryColumnWithMacAsSent) {
  auto rows = newStore();
  auto r = paramReply("NVR", "10.0.0.30", "aa-bb-cc");
  decodeParamReplyBuffer(r.b.data(), rows);
  ASSERT_EQ(rows.rowCount(), 1);
  std::vector<std::string> expected = {"1",        "NVR",      "Yard NVR", "2.0.1.99", "10.0.0.30", "255.255.255.0",
                                       "10.0.0.1", "10.0.0.2", "aa-bb-cc", "81",       "555",       "32",
                                       "Close",    "700"};
  for (int c = 0; c < 14; ++c) EXPECT_EQ(rows.text(0, c), expected[static_cast<size_t>(c)]) << "column " << c;
}

TEST(OldDecoder, BuildsOldLayoutAndDropsSameIp) {
  DeviceRowStore rows(columnCount(SearchMode::Old));
  auto a = oldReply("DVR", "192.168.1.10", 1);
  auto b = oldReply("DVR", "192.168.1.10", 2);  // another MAC, same IP: dropped
  decodeOldReplyBuffer(a.b.data(), rows);
  decodeOldReplyBuffer(b.b.data(), rows);
  ASSERT_EQ(rows.rowCount(), 1);
  std::vector<std::string> expected = {"1",  "DVR", "Lobby", "192.168.1.10", "255.255.0.0", "00:1A:2B:3C:4D:01",
                                       "80", "554", "4"};
  for (int c = 0; c < 9; ++c) EXPECT_EQ(rows.text(0, c), expected[static_cast<size_t>(c)]) << "column " << c;
}

// A reply is dropped when its IP or its MAC matches a row already listed; the earlier row is never
// replaced.
TEST(Duplicates, SameIpDifferentMacIsDropped) {
  auto rows = newStore();
  auto a = probeReply("IPCAMERA", "10.0.0.5", 1);
  auto b = probeReply("IPCAMERA", "10.0.0.5", 2);
  decodeProbeReplyBuffer(a.b.data(), rows);
  decodeProbeReplyBuffer(b.b.data(), rows);
  EXPECT_EQ(rows.rowCount(), 1);
}

TEST(Duplicates, SameMacDifferentIpIsDropped) {
  auto rows = newStore();
  auto a = probeReply("IPCAMERA", "10.0.0.5", 7);
  auto b = probeReply("IPCAMERA", "10.0.0.6", 7);
  decodeProbeReplyBuffer(a.b.data(), rows);
  decodeProbeReplyBuffer(b.b.data(), rows);
  EXPECT_EQ(rows.rowCount(), 1);
  EXPECT_EQ(rows.text(0, new_column::Ip), "10.0.0.5");  // the first answer stays
}

// The lower-case MAC text does not match the upper-case MAC stored from the probe, so only the
// shared IP keeps this to one row.
TEST(Duplicates, LowerCaseParamMacStillMatchesByIp) {
  auto rows = newStore();
  auto probe = probeReply("IPCAMERA", "10.0.0.9", 9);
  auto param = paramReply("IPCAMERA", "10.0.0.9", "ab:cd:ef:01:02:09");
  decodeProbeReplyBuffer(probe.b.data(), rows);
  decodeParamReplyBuffer(param.b.data(), rows);
  EXPECT_EQ(rows.rowCount(), 1);
  // And the upper-case MAC text of a second address matches by MAC.
  auto param2 = paramReply("IPCAMERA", "10.0.0.99", "AB:CD:EF:01:02:09");
  decodeParamReplyBuffer(param2.b.data(), rows);
  EXPECT_EQ(rows.rowCount(), 1);
}

// In the ONVIF record the address sits at offset 120; both sources check the same IP column for
// duplicates.
TEST(Duplicates, UdpAndOnvifShareTheIpColumn) {
  auto rows = newStore();
  std::vector<uint8_t> record(sizeof(OnvifResult), 0);
  std::memcpy(record.data() + 120, "10.0.0.40", 9);
  decodeOnvifResult(asOnvifResult(record), rows);
  decodeOnvifResult(asOnvifResult(record), rows);  // same address twice: one row
  auto probe = probeReply("IPCAMERA", "10.0.0.40", 40);
  decodeProbeReplyBuffer(probe.b.data(), rows);  // first listed by ONVIF: no second row
  EXPECT_EQ(rows.rowCount(), 1);
}

struct KindCase {
  std::string kind;
  bool listed;
};

class KindTest : public testing::TestWithParam<KindCase> {};

// Listing needs one of NVR, DVR, DECODER or IPCAMERA as a case-sensitive substring of the kind, so
// "MyNVR" is listed and "ipcamera" is not.
TEST_P(KindTest, SubstringCaseSensitive) {
  auto rows = newStore();
  auto r = probeReply(GetParam().kind, "10.0.0.2");
  decodeProbeReplyBuffer(r.b.data(), rows);
  EXPECT_EQ(rows.rowCount(), GetParam().listed ? 1 : 0) << GetParam().kind;
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindTest,
                         testing::Values(KindCase{"NVR", true}, KindCase{"DVR", true}, KindCase{"DECODER", true},
                                         KindCase{"IPCAMERA", true}, KindCase{"IPCAMERAXY", true},
                                         KindCase{"MyNVR", true}, KindCase{"ipcamera", false}, KindCase{"", false},
                                         KindCase{"ROUTER", false}));

// The address field is 16 bytes (30..45); its last byte is read as zero, so 16 characters show as
// 15.
TEST(TextLimits, IpFillingItsFieldShowsFifteenCharacters) {
  auto rows = newStore();
  auto r = probeReply("IPCAMERA", "192.168.100.2001");  // 16 characters, no room for a zero
  decodeProbeReplyBuffer(r.b.data(), rows);
  ASSERT_EQ(rows.rowCount(), 1);
  EXPECT_EQ(rows.text(0, new_column::Ip), "192.168.100.200");
}

TEST(TextLimits, KindOfTenCharactersIsCutAtNine) {
  auto rows = newStore();
  auto r = probeReply("XXIPCAMERA", "10.0.0.3");  // byte 22 taken as zero: "XXIPCAMER" has no kind
  decodeProbeReplyBuffer(r.b.data(), rows);
  EXPECT_EQ(rows.rowCount(), 0);
}

// Firmware sits at 384..511: a 125-character text shows in full, while 127 characters are expected
// to show as empty.
TEST(TextLimits, FirmwareOf127CharactersIsShownEmpty) {
  auto rows = newStore();
  auto r = paramReply("DVR", "10.0.0.4", "m1");
  r.text(384, std::string(127, 'f'));  // byte 511 is the 128th: taken as zero
  decodeParamReplyBuffer(r.b.data(), rows);
  auto r2 = paramReply("DVR", "10.0.0.5", "m2");
  r2.text(384, std::string(125, 'g'));
  decodeParamReplyBuffer(r2.b.data(), rows);
  ASSERT_EQ(rows.rowCount(), 2);
  EXPECT_EQ(rows.text(0, new_column::Firmware), "");
  EXPECT_EQ(rows.text(1, new_column::Firmware), std::string(125, 'g'));
}

// ONVIF offsets: type at 4, 16-byte MAC at 8, mask 24, gateway 40, name 56, address 120, one port
// at 1144 shown as both HTTP and RTSP, DNS 1148, channels 1180, DHCP byte 1184; model and firmware
// stay empty. MAC texts of 14 characters show, those of 15 or more show empty.
TEST(OnvifDecoder, FieldsAndMacLimit) {
  auto rows = newStore();
  struct Case {
    std::string mac;
    std::string shown;
  };
  const Case cases[] = {{"001A2B3C4D5E", "001A2B3C4D5E"},
                        {"00:1A:2B:3C:4D", "00:1A:2B:3C:4D"},
                        {"00:1A:2B:3C:4D:", ""},
                        {"00:1A:2B:3C:4D:5E", ""}};
  // Each pass gets its own address, so no record is dropped as a duplicate and the index tracks
  // the pass count.
  int i = 0;
  for (const auto& c : cases) {
    Bytes r(sizeof(OnvifResult));
    std::string ip = "10.9.0." + std::to_string(++i);
    r.le32(4, 900).text(8, c.mac.substr(0, 16)).text(24, "255.255.0.0").text(40, "10.9.0.254");
    r.text(56, "Onvif cam").text(120, ip).le32(1144, 8000).text(1148, "1.1.1.1").le32(1180, 2).u8(1184, 1);
    decodeOnvifResult(asOnvifResult(r.b), rows);
    int row = rows.rowCount() - 1;
    EXPECT_EQ(rows.text(row, new_column::Mac), c.shown) << c.mac;
    EXPECT_EQ(rows.text(row, new_column::Ip), ip);
    EXPECT_EQ(rows.text(row, new_column::Model), "");
    EXPECT_EQ(rows.text(row, new_column::Firmware), "");
    EXPECT_EQ(rows.text(row, new_column::HttpPort), "8000");
    EXPECT_EQ(rows.text(row, new_column::RtspPort), "8000");
    EXPECT_EQ(rows.text(row, new_column::Dns), "1.1.1.1");
    EXPECT_EQ(rows.text(row, new_column::Channels), "2");
    EXPECT_EQ(rows.text(row, new_column::Dhcp), "Open");
    EXPECT_EQ(rows.text(row, new_column::Type), "900");
    EXPECT_EQ(rows.text(row, new_column::Index), std::to_string(i));
  }
}

TEST(Index, RowAfterSortGetsNextNumberAtTheBottom) {
  auto rows = newStore();
  auto a = probeReply("IPCAMERA", "10.0.0.30", 1);
  auto b = probeReply("IPCAMERA", "10.0.0.4", 2);
  decodeProbeReplyBuffer(a.b.data(), rows);
  decodeProbeReplyBuffer(b.b.data(), rows);
  rows.sortByColumn(new_column::Ip);
  EXPECT_EQ(rows.text(0, new_column::Ip), "10.0.0.4");
  EXPECT_EQ(rows.text(0, new_column::Index), "1");
  auto c = probeReply("IPCAMERA", "10.0.0.1", 3);
  decodeProbeReplyBuffer(c.b.data(), rows);
  ASSERT_EQ(rows.rowCount(), 3);
  EXPECT_EQ(rows.text(2, new_column::Ip), "10.0.0.1");
  EXPECT_EQ(rows.text(2, new_column::Index), "3");
}

TEST(Codepage, HighBytesAreConvertedNotDropped) {
  setenv("TELVANE_CODEPAGE", "CP1252", 1);  // read once, at the first non-ASCII text
  auto rows = newStore();
  auto r = probeReply("IPCAMERA", "10.0.0.77");
  // The 5-byte string carries its own zero after the 0xE9 byte.
  r.text(94, std::string("Caf\xE9\0", 5));
  decodeProbeReplyBuffer(r.b.data(), rows);
  ASSERT_EQ(rows.rowCount(), 1);
  // 0xE9 in CP1252 comes out as its two-byte UTF-8 form C3 A9.
  EXPECT_EQ(rows.text(0, new_column::DeviceName), "Caf\xC3\xA9");
}
