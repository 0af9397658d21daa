// Row store: sorting by column, renumbering, clearing, and the text index behind duplicate tests.
#include "telvane/devicelist/device_row_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ipv4.h"
#include "telvane/discovery/device_record.h"

using namespace telvane;

namespace {

// Builds an Old-layout store with one row per pair, setting only the index, name and IP columns.
// The index text is the 1-based row count at append time, so the rows start numbered "1", "2", ...
// in input order.
DeviceRowStore oldStoreWith(const std::vector<std::pair<std::string, std::string>>& nameAndIp) {
  DeviceRowStore rows(columnCount(SearchMode::Old));
  for (const auto& [name, ip] : nameAndIp) {
    DeviceRecord r(old_column::Count);
    r[old_column::Index] = std::to_string(rows.rowCount() + 1);
    r[old_column::DeviceName] = name;
    r[old_column::Ip] = ip;
    rows.appendRow(r);
  }
  return rows;
}

// Reads one column top to bottom through text(), so one assertion can check a column's whole
// order.
std::vector<std::string> column(const DeviceRowStore& rows, int c) {
  std::vector<std::string> v;
  for (int r = 0; r < rows.rowCount(); ++r) v.push_back(rows.text(r, c));
  return v;
}

}  // namespace

TEST(Sorting, IpColumnIsNumericAndTogglesDirection) {
  auto rows = oldStoreWith({{"9", "10.0.0.10"}, {"10", "10.0.0.9"}, {"x", "2.0.0.1"}});
  EXPECT_TRUE(rows.sortByColumn(old_column::Ip));
  EXPECT_TRUE(rows.sortAscending());
  EXPECT_EQ(column(rows, old_column::Ip), (std::vector<std::string>{"2.0.0.1", "10.0.0.9", "10.0.0.10"}));
  // After a sort, the index column is rewritten to 1..n in the new order instead of travelling
  // with its row.
  EXPECT_EQ(column(rows, old_column::Index), (std::vector<std::string>{"1", "2", "3"}));
  // A second sort on the same column flips the direction instead of sorting ascending again.
  rows.sortByColumn(old_column::Ip);
  EXPECT_FALSE(rows.sortAscending());
  EXPECT_EQ(column(rows, old_column::Ip), (std::vector<std::string>{"10.0.0.10", "10.0.0.9", "2.0.0.1"}));
  EXPECT_EQ(column(rows, old_column::Index), (std::vector<std::string>{"1", "2", "3"}));
}

// As text, "10" sorts before "9" because '1' < '9'.
TEST(Sorting, NameColumnIsText) {
  auto rows = oldStoreWith({{"9", "1.1.1.1"}, {"10", "1.1.1.2"}});
  rows.sortByColumn(old_column::DeviceName);
  EXPECT_EQ(column(rows, old_column::DeviceName), (std::vector<std::string>{"10", "9"}));
}

// The index column cannot be sorted: sortByColumn returns false and leaves both the current sort
// column and the row order unchanged.
TEST(Sorting, IndexColumnDoesNothing) {
  auto rows = oldStoreWith({{"b", "1.1.1.2"}, {"a", "1.1.1.1"}});
  rows.sortByColumn(old_column::DeviceName);
  EXPECT_FALSE(rows.sortByColumn(old_column::Index));
  EXPECT_EQ(rows.sortColumn(), old_column::DeviceName);
  EXPECT_EQ(column(rows, old_column::DeviceName), (std::vector<std::string>{"a", "b"}));
}

// Switching to another column resets the direction to ascending, even though the previous column
// was left descending.
TEST(Sorting, ANewColumnStartsAscending) {
  auto rows = oldStoreWith({{"b", "1.1.1.1"}, {"a", "1.1.1.2"}});
  rows.sortByColumn(old_column::Ip);
  rows.sortByColumn(old_column::Ip);  // descending
  rows.sortByColumn(old_column::DeviceName);
  EXPECT_TRUE(rows.sortAscending());
  EXPECT_EQ(column(rows, old_column::DeviceName), (std::vector<std::string>{"a", "b"}));
}

TEST(Sorting, NewLayoutFirmwareColumnSortsAsDottedNumbers) {
  DeviceRowStore rows(columnCount(SearchMode::New));
  for (const char* fw : {"5.1.28.5", "5.1.3.9", "V5.2"}) {
    DeviceRecord r(new_column::Count);
    r[new_column::Firmware] = fw;
    rows.appendRow(r);
  }
  rows.sortByColumn(new_column::Firmware);
  // "V5.2" reads as 0.2.0.0, below the others.
  EXPECT_EQ(column(rows, new_column::Firmware), (std::vector<std::string>{"V5.2", "5.1.3.9", "5.1.28.5"}));
}

// Each field reads like atoi and keeps its value modulo 256, filling from the high byte. Missing
// fields read as zero and fields past the fourth are ignored. For example, " 7.x.-1.300" gives 7,
// 0, 255 and 44, which is 0x0700FF2C, and "1.2" gives 0x01020000.
TEST(DottedValue, ReadsFieldsLikeAtoiModulo256) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  const Case cases[] = {{"10.0.0.9", 0x0A000009},    {"10.0.0.10", 0x0A00000A}, {"1.2", 0x01020000},      {"", 0},
                        {" 7.x.-1.300", 0x0700FF2C}, {"256.1.1.1", 0x00010101}, {"1.2.3.4.5", 0x01020304}};
  for (const auto& c : cases) EXPECT_EQ(platform::dottedValue(c.text), c.value) << c.text;
  EXPECT_LT(compareDotted("10.0.0.9", "10.0.0.10"), 0);
  // Two texts whose fields all read as zero compare equal, even though the texts differ.
  EXPECT_EQ(compareDotted("abc", ""), 0);
}

// Order ignoring case decides first ("apple" < "Banana"). Only texts that are equal ignoring case
// fall back to lowercase first ("a" < "A"), and a proper prefix sorts before the longer text.
TEST(TextCompare, CaseIsSecondaryWithLowerFirst) {
  EXPECT_LT(compareText("apple", "Banana"), 0);
  EXPECT_LT(compareText("a", "A"), 0);
  EXPECT_LT(compareText("A", "b"), 0);
  EXPECT_EQ(compareText("Cam", "Cam"), 0);
  EXPECT_LT(compareText("Cam", "Camera"), 0);
}

// containsText answers from an index that must stay in step with appends, renumbering and clear,
// not just with the rows present when it was first built.
TEST(Index, FollowsAppendsClearAndSort) {
  auto rows = oldStoreWith({{"a", "1.1.1.1"}});
  EXPECT_TRUE(rows.containsText(old_column::Ip, "1.1.1.1"));
  EXPECT_FALSE(rows.containsText(old_column::Ip, "1.1.1.2"));
  DeviceRecord r(old_column::Count);
  r[old_column::Ip] = "1.1.1.2";
  rows.appendRow(r);  // index already built: must see the new row
  EXPECT_TRUE(rows.containsText(old_column::Ip, "1.1.1.2"));
  EXPECT_TRUE(rows.containsText(old_column::Index, "1"));
  rows.sortByColumn(old_column::Ip);
  // The appended row had no index text; "2" exists only because the sort renumbered the rows and
  // the index followed.
  EXPECT_TRUE(rows.containsText(old_column::Index, "2"));  // renumbered texts
  EXPECT_TRUE(rows.containsText(old_column::Ip, "1.1.1.2"));
  rows.clear();
  EXPECT_EQ(rows.rowCount(), 0);
  EXPECT_FALSE(rows.containsText(old_column::Ip, "1.1.1.1"));
  // clear drops both the rows and their indexed texts.
  EXPECT_EQ(rows.sortColumn(), old_column::Ip);  // survives a clear
}

// Rows shorter than the column count are padded with empty texts, and longer rows are cut to it.
TEST(Append, ExtraOrMissingTextsAreFittedToTheColumns) {
  DeviceRowStore rows(3);
  rows.appendRow({"1"});
  rows.appendRow({"2", "b", "c", "d"});
  EXPECT_EQ(rows.text(0, 2), "");
  EXPECT_EQ(rows.text(1, 2), "c");
  EXPECT_EQ(rows.text(1, 3), "");  // out of range reads as empty, never past the row
  EXPECT_EQ(rows.text(5, 0), "");
}
