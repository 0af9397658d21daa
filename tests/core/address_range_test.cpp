// Address ranges of the unicast search: what is accepted, what is refused and why, which host
// addresses a range covers, the pacing of its sends, and where a listed row came from.
#include "telvane/discovery/address_range.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/ipv4.h"
#include "platform/token_bucket.h"
#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/device_record.h"

using namespace telvane;

namespace {

// Converts a bucket clock duration to fractional microseconds, so that the named waits can be
// compared with EXPECT_NEAR and a tolerance rather than exactly.
double microseconds(platform::TokenBucket::Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// The text must be a valid dotted address: the parse result is dereferenced without a check, so
// only literals known to parse are passed here.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

}  // namespace

TEST(AddressRangeParse, AcceptedTextsGiveTheirNetworkAndHosts) {
  struct Case {
    const char* text;
    const char* network;
    int prefix;
    const char* first;
    const char* last;
    uint32_t hosts;
  };
  const Case cases[] = {
      {"10.2.0.0/24", "10.2.0.0", 24, "10.2.0.1", "10.2.0.254", 254},
      {"  10.2.0.0/24\t", "10.2.0.0", 24, "10.2.0.1", "10.2.0.254", 254},  // blanks around it
      {"10.2.0.77/24", "10.2.0.0", 24, "10.2.0.1", "10.2.0.254", 254},     // host bits cleared
      {"192.168.0.0/16", "192.168.0.0", 16, "192.168.0.1", "192.168.255.254", 65534},
      {"172.16.4.0/22", "172.16.4.0", 22, "172.16.4.1", "172.16.7.254", 1022},
      {"10.9.9.8/30", "10.9.9.8", 30, "10.9.9.9", "10.9.9.10", 2},
      {"10.9.9.8/31", "10.9.9.8", 31, "10.9.9.8", "10.9.9.9", 2},  // a link: no address to skip
      {"10.9.9.9/32", "10.9.9.9", 32, "10.9.9.9", "10.9.9.9", 1},
      {"10.9.9.9", "10.9.9.9", 32, "10.9.9.9", "10.9.9.9", 1},  // a bare address
      {"223.255.255.0/24", "223.255.255.0", 24, "223.255.255.1", "223.255.255.254", 254},
      {"1.0.0.0/16", "1.0.0.0", 16, "1.0.0.1", "1.0.255.254", 65534},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RangeParse p = parseAddressRange(c.text);
    ASSERT_TRUE(p.range) << p.error;
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.range->network, ip(c.network));
    EXPECT_EQ(p.range->prefixLength, c.prefix);
    EXPECT_EQ(p.range->firstHost(), ip(c.first));
    EXPECT_EQ(p.range->lastHost(), ip(c.last));
    EXPECT_EQ(p.range->hostCount(), c.hosts);
    EXPECT_EQ(p.range->text(), std::string(c.network) + "/" + std::to_string(c.prefix));
  }
}

TEST(AddressRangeParse, RefusalsSayWhy) {
  struct Case {
    const char* text;
    const char* reason;  // a part of the message
  };
  const Case cases[] = {
      {"", "No address range given"},
      {"   ", "No address range given"},
      {"10.2.0.0/", "is not an address range"},
      {"10.2.0.0/33", "is not an address range"},
      {"10.2.0.0/-1", "is not an address range"},
      {"10.2.0.0/024", "is not an address range"},
      {"10.2.0.0/2x", "is not an address range"},
      {"10.2.0/24", "is not an address range"},
      {"10.2.0.256/24", "is not an address range"},
      {"10.2.0.0 /24", "is not an address range"},
      {"ten.two/24", "is not an address range"},
      {"10.2.0.0-10.2.0.9", "is not an address range"},
      {"10.0.0.0/8", "too large"},
      {"10.2.0.0/15", "too large"},
      {"0.0.0.0/0", "too large"},
      {"0.1.2.0/24", "0.0.0.0/8"},
      {"127.0.0.0/24", "loopback"},
      {"127.0.0.1", "loopback"},
      {"224.0.0.0/24", "multicast"},
      {"239.255.255.250", "multicast"},
      {"240.0.0.0/16", "reserved or broadcast"},
      {"255.255.255.255", "reserved or broadcast"},
      {"255.255.255.0/24", "reserved or broadcast"},
  };
  // Each refusal must leave the range empty, and its message must hold the case's fragment. The
  // fragment is matched with find, so only the one exact check below depends on the full wording.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RangeParse p = parseAddressRange(c.text);
    EXPECT_FALSE(p.range);
    EXPECT_NE(p.error.find(c.reason), std::string::npos) << p.error;
  }
  // 65,534 in the message is the host count of a /16, the largest range the search takes: 65,536
  // addresses less the network and broadcast addresses.
  EXPECT_EQ(parseAddressRange("10.0.0.0/8").error,
            "The range 10.0.0.0/8 is too large: a range search takes at most a /16 (65,534 addresses).");
}

TEST(AddressRangeParse, ContainsOnlyItsOwnAddresses) {
  AddressRange r = *parseAddressRange("10.2.0.0/24").range;
  EXPECT_TRUE(r.contains(ip("10.2.0.0")));
  EXPECT_TRUE(r.contains(ip("10.2.0.17")));
  EXPECT_TRUE(r.contains(ip("10.2.0.255")));
  EXPECT_FALSE(r.contains(ip("10.2.1.0")));
  EXPECT_FALSE(r.contains(ip("10.1.0.17")));
  AddressRange one = *parseAddressRange("10.2.0.9").range;
  EXPECT_TRUE(one.contains(ip("10.2.0.9")));
  EXPECT_FALSE(one.contains(ip("10.2.0.8")));
}

TEST(TokenBucket, PacesToTheRateAfterItsBurst) {
  using Clock = platform::TokenBucket::Clock;
  const Clock::time_point t0{};
  const double rate = 500;
  // The bucket starts full at t0. For 500 per second, burstFor gives a twentieth of the rate: 500
  // / 20 = 25 tokens.
  platform::TokenBucket bucket(rate, platform::burstFor(rate), t0);
  // The burst is a twentieth of a second's worth.
  int taken = 0;
  while (bucket.take(t0)) ++taken;
  EXPECT_EQ(taken, 25);
  // The wait it names is long enough, and hardly longer.
  const auto wait = bucket.untilNext(t0);
  // Once the burst is spent, the next token is due one period later: 1 s / 500 = 2000 µs.
  EXPECT_NEAR(microseconds(wait), 2000.0, 1.0);
  {
    // A second bucket is drained the same way, so that probing 5 µs before the named wait does not
    // spend a token of the main bucket.
    platform::TokenBucket early(rate, platform::burstFor(rate), t0);
    while (early.take(t0)) {
    }
    EXPECT_FALSE(early.take(t0 + wait - std::chrono::microseconds(5)));
  }
  // Over one more second (in 1 ms steps) the rate and no more.
  taken = 0;
  // Stepping through 1000 one-millisecond instants adds exactly rate × 1 s = 500 tokens. The burst
  // was already spent at t0, so it adds nothing here.
  for (int ms = 1; ms <= 1000; ++ms)
    while (bucket.take(t0 + std::chrono::milliseconds(ms))) ++taken;
  EXPECT_EQ(taken, 500);
  // A long pause refills only the burst, never a backlog.
  const auto later = t0 + std::chrono::seconds(60);
  taken = 0;
  while (bucket.take(later)) ++taken;
  // After 60 idle seconds the refill is capped at the burst of 25, not 60 × 500 = 30,000.
  EXPECT_EQ(taken, 25);
  // A slow rate still has a burst of one.
  platform::TokenBucket slow(2, platform::burstFor(2), t0);
  EXPECT_TRUE(slow.take(t0));
  EXPECT_FALSE(slow.take(t0 + std::chrono::milliseconds(499)));
  const auto slowWait = slow.untilNext(t0 + std::chrono::milliseconds(499));
  // At 2 per second a token comes every 500 ms. The first one was taken at t0, so at 499 ms the
  // wait left is 1 ms, which is 1000 µs.
  EXPECT_NEAR(microseconds(slowWait), 1000.0, 1.0);
  EXPECT_TRUE(slow.take(t0 + std::chrono::milliseconds(499) + slowWait));
}

TEST(RowOrigin, FollowsItsRowThroughSortingAndIsGoneAfterClear) {
  // The store has the New layout's column count, and every record is built with that same field
  // count.
  DeviceRowStore rows(columnCount(SearchMode::New));
  // add puts the 1-based position in Index and the address in Ip. It returns the row index that
  // appendRow gave.
  auto add = [&](const char* address) {
    DeviceRecord r(new_column::Count);
    r[new_column::Index] = std::to_string(rows.rowCount() + 1);
    r[new_column::Ip] = address;
    return rows.appendRow(r);
  };
  add("10.2.0.9");
  add("10.1.1.1");
  // ranged is row 2, the third row appended. Rows 0 and 2 are then marked as coming from the
  // range, and row 1 is left as a broadcast row.
  int ranged = add("10.2.0.3");
  EXPECT_FALSE(rows.anyRowFromRange());
  rows.setRowOrigin(ranged, "10.2.0.0/24");
  rows.setRowOrigin(0, "10.2.0.0/24");
  EXPECT_TRUE(rows.anyRowFromRange());
  // Not a column: the layout and the texts stay as they were.
  EXPECT_EQ(rows.columnCount(), 14);
  // new_column::Count is one past the record's last field. Reading it gives empty text, which
  // shows that the origin did not add a field.
  EXPECT_EQ(rows.text(ranged, new_column::Count), "");
  EXPECT_FALSE(rows.containsText(new_column::Type, "10.2.0.0/24"));
  ASSERT_TRUE(rows.sortByColumn(new_column::Ip));
  std::vector<std::string> seen;
  for (int r = 0; r < rows.rowCount(); ++r) seen.push_back(rows.text(r, new_column::Ip) + "=" + rows.rowOrigin(r));
  EXPECT_EQ(seen, (std::vector<std::string>{"10.1.1.1=", "10.2.0.3=10.2.0.0/24", "10.2.0.9=10.2.0.0/24"}));
  // An index past the last row gives an empty origin.
  EXPECT_EQ(rows.rowOrigin(99), "");
  // Setting an empty origin unmarks a row. Once both marked rows are unmarked, anyRowFromRange is
  // false.
  rows.setRowOrigin(1, "");
  rows.setRowOrigin(2, "");
  EXPECT_FALSE(rows.anyRowFromRange());
  rows.setRowOrigin(1, "10.2.0.0/24");
  // clear() drops the origins along with the rows, so the row re-added at index 0 has no origin.
  rows.clear();
  EXPECT_FALSE(rows.anyRowFromRange());
  add("10.2.0.3");
  EXPECT_EQ(rows.rowOrigin(0), "") << "a new row starts as a broadcast row";
}
