// The device list control: columns, saved widths, header sorting with its arrow, renumbering.
#include "telvane/devicelist/gui/sort_list_ctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include "kestrin_test_window.h"
#include "telvane/devicelist/saved_column_widths.h"

namespace {

using telvane::CSortHeaderCtrl;
using telvane::CSortListCtrl;
using telvane::SearchMode;
using Mark = CSortHeaderCtrl::SortMark;

struct ListFixture {
  explicit ListFixture(SearchMode mode, const std::string& profileText = "") {
    if (!profileText.empty()) guitest::writeText(dir.file("Telvane.ini"), profileText);
    list.resize(900, 400);
    list.createColumns(mode, dir.file("Telvane.ini"), 1000);
    list.show();
    QApplication::processEvents();
  }
  // A real click on a header section.
  void clickHeader(int column) {
    QHeaderView* h = list.horizontalHeader();
    QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
  }
  std::vector<std::string> column(int c) const {
    std::vector<std::string> out;
    for (int r = 0; r < list.rowCount(); ++r) out.push_back(list.text(r, c));
    return out;
  }
  guitest::TestDir dir;
  CSortListCtrl list;
};

TEST(SortListColumns, LayoutsHaveTheirHeadersWidthsGridAndRowSelection) {
  struct Case {
    SearchMode mode;
    std::vector<std::pair<const char*, int>> columns;
  };
  const std::vector<Case> cases = {
      {SearchMode::Old,
       {{"Index", 50},
        {"Model", 80},
        {"Device Name", 100},
        {"IP address", 100},
        {"Subnet Mask", 100},
        {"MAC", 100},
        {"HTTP Port", 80},
        {"RTSP Port", 80},
        {"Channels", 80}}},
      {SearchMode::New,
       {{"Index", 50},
        {"Model", 80},
        {"Device Name", 100},
        {"Firmware Version", 150},
        {"IP address", 100},
        {"Subnet Mask", 100},
        {"GateWay", 100},
        {"DNS", 100},
        {"MAC", 100},
        {"HTTP Port", 80},
        {"RTSP Port", 80},
        {"Channels", 80},
        {"DHCP Enable", 80},
        {"Type", 80}}},
  };
  for (const Case& c : cases) {
    ListFixture f(c.mode);
    ASSERT_EQ(f.list.columnCount(), static_cast<int>(c.columns.size()));
    for (int i = 0; i < f.list.columnCount(); ++i) {
      EXPECT_EQ(f.list.model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), c.columns[i].first);
      EXPECT_EQ(f.list.columnWidth(i), c.columns[i].second) << c.columns[i].first;
    }
    EXPECT_TRUE(f.list.showGrid());
    EXPECT_EQ(f.list.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(f.list.sortHeader()->sortColumn(), -1);
  }
}

TEST(SortListColumns, SavedWidthsApplyOnlyWhenTheirCountMatches) {
  const std::vector<int> nine = {11, 12, 13, 14, 15, 16, 17, 18, 19};
  const std::string profile = "[ListCtrls]\n1000=" + telvane::formatSavedColumnWidths(nine) + "\n";
  {
    ListFixture f(SearchMode::Old, profile);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f.list.columnWidth(i), nine[static_cast<size_t>(i)]);
  }
  {
    ListFixture f(SearchMode::New, profile);
    EXPECT_EQ(f.list.columnWidth(0), 50);
    EXPECT_EQ(f.list.columnWidth(3), 150);
  }
  // A damaged value is ignored.
  ListFixture f(SearchMode::Old, "[ListCtrls]\n1000=0900000001\n");
  EXPECT_EQ(f.list.columnWidth(0), 50);
}

TEST(SortListSorting, HeaderClicksSortRenumberAndMoveTheArrow) {
  ListFixture f(SearchMode::Old);
  for (const char* ip : {"10.0.0.10", "10.0.0.9", "9.255.0.1", "10.0.0.100"})
    guitest::addRow(f.list, guitest::oldRow(ip, "255.0.0.0", "80", std::string("n") + ip));
  const auto before = f.column(telvane::old_column::Ip);

  f.clickHeader(telvane::old_column::Index);
  EXPECT_EQ(f.column(telvane::old_column::Ip), before) << "Index does not sort";
  EXPECT_EQ(f.list.sortHeader()->sortColumn(), -1);
  EXPECT_EQ(f.list.sortHeader()->sortMark(0), Mark::None);

  f.clickHeader(telvane::old_column::Ip);
  EXPECT_EQ(f.column(telvane::old_column::Ip),
            (std::vector<std::string>{"9.255.0.1", "10.0.0.9", "10.0.0.10", "10.0.0.100"}));
  EXPECT_EQ(f.list.sortHeader()->sortMark(telvane::old_column::Ip), Mark::Up);
  EXPECT_EQ(f.column(telvane::old_column::Index), (std::vector<std::string>{"1", "2", "3", "4"}));

  f.clickHeader(telvane::old_column::Ip);
  EXPECT_EQ(f.column(telvane::old_column::Ip),
            (std::vector<std::string>{"10.0.0.100", "10.0.0.10", "10.0.0.9", "9.255.0.1"}));
  EXPECT_EQ(f.list.sortHeader()->sortMark(telvane::old_column::Ip), Mark::Down);
  EXPECT_EQ(f.column(telvane::old_column::Index), (std::vector<std::string>{"1", "2", "3", "4"}));
  // The view shows the store's order.
  EXPECT_EQ(f.list.model()->index(0, telvane::old_column::Ip).data().toString(), "10.0.0.100");

  // Index again: nothing moves, the arrow stays on the address column.
  f.clickHeader(telvane::old_column::Index);
  EXPECT_EQ(f.list.sortHeader()->sortMark(telvane::old_column::Ip), Mark::Down);
  EXPECT_EQ(f.list.text(0, telvane::old_column::Ip), "10.0.0.100");

  // Texts sort as texts: "n10..." before "n9...".
  f.clickHeader(telvane::old_column::DeviceName);
  EXPECT_EQ(f.list.text(0, telvane::old_column::DeviceName), "n10.0.0.10");
  EXPECT_EQ(f.list.text(3, telvane::old_column::DeviceName), "n9.255.0.1");
  EXPECT_EQ(f.list.sortHeader()->sortMark(telvane::old_column::Ip), Mark::None);
  EXPECT_EQ(f.list.sortHeader()->sortMark(telvane::old_column::DeviceName), Mark::Up);

  // A row appended after a sort goes to the bottom with the next number.
  guitest::addRow(f.list, guitest::oldRow("1.1.1.1", "255.0.0.0", "80", "a"));
  EXPECT_EQ(f.list.text(4, telvane::old_column::Ip), "1.1.1.1");
  EXPECT_EQ(f.list.text(4, telvane::old_column::Index), "5");
  EXPECT_EQ(f.list.model()->rowCount(), 5);
}

TEST(SortListSorting, FirmwareVersionsSortAsDottedNumbersInTheNewLayout) {
  ListFixture f(SearchMode::New);
  for (const char* fw : {"5.1.28.5", "5.1.3.9", "10.0.0.1"}) {
    auto row = guitest::newRow("10.1.0.1", "Close", "300");
    row[telvane::new_column::Firmware] = fw;
    guitest::addRow(f.list, row);
  }
  f.clickHeader(telvane::new_column::Firmware);
  EXPECT_EQ(f.column(telvane::new_column::Firmware), (std::vector<std::string>{"5.1.3.9", "5.1.28.5", "10.0.0.1"}));
}

TEST(SortListClear, ClearKeepsTheSortStateAndTheArrow) {
  ListFixture f(SearchMode::Old);
  guitest::addRow(f.list, guitest::oldRow("10.0.0.2", "255.0.0.0", "80"));
  guitest::addRow(f.list, guitest::oldRow("10.0.0.1", "255.0.0.0", "80"));
  f.clickHeader(telvane::old_column::Ip);
  f.list.clearRows();
  EXPECT_EQ(f.list.rowCount(), 0);
  EXPECT_EQ(f.list.model()->rowCount(), 0);
  EXPECT_EQ(f.list.sortHeader()->sortMark(telvane::old_column::Ip), Mark::Up);
  // Clicking the same column again after the clear continues with the opposite direction.
  guitest::addRow(f.list, guitest::oldRow("10.0.0.1", "255.0.0.0", "80"));
  guitest::addRow(f.list, guitest::oldRow("10.0.0.2", "255.0.0.0", "80"));
  f.clickHeader(telvane::old_column::Ip);
  EXPECT_EQ(f.list.text(0, telvane::old_column::Ip), "10.0.0.2");
}

TEST(SortListRedraw, RedrawSuspensionFollowsTheDecoders) {
  ListFixture f(SearchMode::Old);
  f.list.setRedraw(false);
  EXPECT_FALSE(f.list.updatesEnabled());
  f.list.setRedraw(true);
  EXPECT_TRUE(f.list.updatesEnabled());
}

TEST(SortListRedraw, HitTestFindsRowsAndNothingBelowThem) {
  ListFixture f(SearchMode::Old);
  for (int i = 0; i < 3; ++i)
    guitest::addRow(f.list, guitest::oldRow("10.0.0." + std::to_string(i), "255.0.0.0", "80"));
  QApplication::processEvents();
  for (int r = 0; r < 3; ++r) EXPECT_EQ(f.list.hitTestRow(guitest::rowPoint(f.list, r)), r);
  const QPoint below(20, f.list.rowViewportPosition(2) + f.list.rowHeight(2) + 5);
  EXPECT_EQ(f.list.hitTestRow(below), -1);
  EXPECT_EQ(f.list.hitTestRow(QPoint(-5, 3)), -1);
}

}  // namespace
