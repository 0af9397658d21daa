// The device list control: columns, saved widths, header sorting with its arrow, renumbering.
#include "telvane/devicelist/gui/sort_list_ctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include "kestrin_test_window.h"
#include "telvane/devicelist/saved_column_widths.h"

namespace {

using telvane::CSortHeaderCtrl;
using telvane::CSortListCtrl;
using telvane::SearchMode;
using Mark = CSortHeaderCtrl::SortMark;

// Builds one list for a test. An optional profile is written to Telvane.ini before createColumns,
// so saved widths under key 1000 are read when the columns are made. The list is resized first so
// the width fit sees 900 pixels.
struct ListFixture {
  explicit ListFixture(SearchMode mode, const std::string& profileText = "") {
    // With no text the profile file is never written, so the layout's own widths apply.
    if (!profileText.empty()) guitest::writeText(dir.file("Telvane.ini"), profileText);
    list.resize(900, 400);
    list.createColumns(mode, dir.file("Telvane.ini"), 1000);
    list.show();
    // Lets the shown list lay itself out, so widths and header geometry are settled before a test
    // reads them.
    QApplication::processEvents();
  }
  // A real click on a header section.
  void clickHeader(int column) {
    QHeaderView* h = list.horizontalHeader();
    // The middle of the section in header viewport coordinates; sectionViewportPosition already
    // accounts for any horizontal scroll.
    QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    // QHeaderView takes its mouse presses on its viewport, so the click goes there and not to the
    // header widget.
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

// Names must match the header texts exactly, including the spelling "GateWay".
bool isAddressOrMac(const QString& column) {
  for (const char* name : {"IP address", "Subnet Mask", "GateWay", "DNS", "MAC"})
    if (column == QLatin1String(name)) return true;
  return false;
}

// Rows with the longest texts the address and MAC columns can hold.
std::vector<std::string> widestRow(SearchMode mode, const std::string& mac) {
  // Old layout, nine values in column order; the address and mask are both the longest dotted
  // quad.
  if (mode == SearchMode::Old)
    return {"", "IPCAMERA", "Cam", "255.255.255.255", "255.255.255.255", mac, "65535", "65535", "64"};
  // New layout, fourteen values in column order, one per header in the first test.
  return {"",
          "IPCAMERA",
          "Cam",
          "5.1.28.5",
          "255.255.255.254",
          "255.255.255.255",
          "255.255.255.253",
          "208.208.208.208",
          mac,
          "65535",
          "65535",
          "64",
          "Open",
          "900"};
}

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
    // ASSERT stops the case here, so the loop below never reads past the expected columns.
    ASSERT_EQ(f.list.columnCount(), static_cast<int>(c.columns.size()));
    for (int i = 0; i < f.list.columnCount(); ++i) {
      const QString name = f.list.model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
      EXPECT_EQ(name, c.columns[i].first);
      // Address and MAC columns grow to their texts in a wide font (next test); the others keep
      // the layout's widths while the list is wide enough.
      if (isAddressOrMac(name))
        EXPECT_GE(f.list.columnWidth(i), c.columns[i].second) << c.columns[i].first;
      else
        EXPECT_EQ(f.list.columnWidth(i), c.columns[i].second) << c.columns[i].first;
    }
    EXPECT_TRUE(f.list.showGrid());
    EXPECT_EQ(f.list.selectionBehavior(), QAbstractItemView::SelectRows);
    // -1 means no column is sorted yet.
    EXPECT_EQ(f.list.sortHeader()->sortColumn(), -1);
  }
}

TEST(SortListColumns, AddressesAndMacsShowInFullWhateverTheListFont) {
  struct FontCase {
    const char* family;
    int pixelSize;
  };
  // The window's list font, and wider and narrower ones.
  const std::vector<FontCase> fonts = {
      {"WenQuanYi Micro Hei", 12}, {"DejaVu Sans", 11}, {"DejaVu Sans", 14}, {"DejaVu Sans", 20}};
  for (SearchMode mode : {SearchMode::Old, SearchMode::New}) {
    for (const FontCase& fc : fonts) {
      ListFixture f(mode);
      QFont font(QString::fromLatin1(fc.family));
      font.setPixelSize(fc.pixelSize);
      f.list.setFont(font);  // after the columns were made: the fit follows the font
      // Digits, upper-case D and lower-case d give MACs of different drawn widths, so the fit is
      // checked against each.
      for (const char* mac : {"00:1A:2B:3C:4D:5E", "DD:DD:DD:DD:DD:DD", "dd:dd:dd:dd:dd:dd"})
        guitest::addRow(f.list, widestRow(mode, mac));
      // Lets the list refit its columns to the new font and rows before cells are measured.
      QApplication::processEvents();
      for (int c = 0; c < f.list.columnCount(); ++c) {
        if (!isAddressOrMac(f.list.model()->headerData(c, Qt::Horizontal).toString())) continue;
        for (int r = 0; r < f.list.rowCount(); ++r)
          EXPECT_TRUE(guitest::cellShowsInFull(f.list, r, c))
              << fc.family << " " << fc.pixelSize << "px, column " << c << ": " << f.list.text(r, c);
      }
    }
  }
}

TEST(SortListColumns, OldLayoutNarrowsOtherColumnsToFitTheListDownToTheirHeaders) {
  ListFixture f(SearchMode::Old);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  f.list.setFont(font);
  // The main window's list: 745 pixels wide. With 40 rows the vertical scroll bar shows.
  f.list.resize(745, 435);
  for (int i = 0; i < 40; ++i) guitest::addRow(f.list, widestRow(SearchMode::Old, "DD:DD:DD:DD:DD:DD"));
  // The view lays out its scroll bars on a later turn of the event loop.
  for (int i = 0; i < 100 && !f.list.verticalScrollBar()->isVisible(); ++i) QTest::qWait(10);
  ASSERT_TRUE(f.list.verticalScrollBar()->isVisible());
  // No horizontal bar means the columns were narrowed to fit rather than left overflowing.
  EXPECT_FALSE(f.list.horizontalScrollBar()->isVisible());
  int total = 0;
  for (int c = 0; c < f.list.columnCount(); ++c) {
    total += f.list.columnWidth(c);
    // No column may shrink below what its header text needs.
    EXPECT_GE(f.list.columnWidth(c), f.list.horizontalHeader()->sectionSizeHint(c)) << "header of column " << c;
  }
  // The viewport width excludes the vertical scroll bar, so the columns fit beside it.
  EXPECT_LE(total, f.list.viewport()->width());

  // Given its room back, each column is as wide as the layout says again.
  f.list.resize(1200, 435);
  QApplication::processEvents();
  // Columns 0, 1, 2, 6, 7 and 8 are the non-address ones: Index 50, Device Name 100, and Model,
  // HTTP Port, RTSP Port and Channels 80.
  for (int c : {0, 1, 2, 6, 7, 8}) EXPECT_EQ(f.list.columnWidth(c), c == 0 ? 50 : c == 2 ? 100 : 80) << c;
}

TEST(SortListColumns, SavedWidthsApplyOnlyWhenTheirCountMatches) {
  // Nine widths, one per Old column; the New layout has fourteen, so its count does not match.
  const std::vector<int> nine = {11, 12, 13, 14, 15, 16, 17, 18, 19};
  // The value is built with the saved-widths formatter, so the test does not depend on its text
  // form.
  const std::string profile = "[ListCtrls]\n1000=" + telvane::formatSavedColumnWidths(nine) + "\n";
  {
    ListFixture f(SearchMode::Old, profile);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f.list.columnWidth(i), nine[static_cast<size_t>(i)]);
    // Saved widths win over the fit to a font or a size.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    f.list.setFont(font);
    f.list.resize(400, 300);
    QApplication::processEvents();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f.list.columnWidth(i), nine[static_cast<size_t>(i)]);
  }
  {
    ListFixture f(SearchMode::New, profile);
    // The nine saved widths do not match the New layout's fourteen columns, so Index keeps 50 and
    // Firmware Version 150.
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
  // Insertion order, kept to show that clicking Index changes nothing.
  const auto before = f.column(telvane::old_column::Ip);

  f.clickHeader(telvane::old_column::Index);
  EXPECT_EQ(f.column(telvane::old_column::Ip), before) << "Index does not sort";
  EXPECT_EQ(f.list.sortHeader()->sortColumn(), -1);
  EXPECT_EQ(f.list.sortHeader()->sortMark(0), Mark::None);

  f.clickHeader(telvane::old_column::Ip);
  EXPECT_EQ(f.column(telvane::old_column::Ip),
            (std::vector<std::string>{"9.255.0.1", "10.0.0.9", "10.0.0.10", "10.0.0.100"}));
  EXPECT_EQ(f.list.sortHeader()->sortMark(telvane::old_column::Ip), Mark::Up);
  // Index is renumbered from 1 in display order after each sort, whatever each row's number was
  // before.
  EXPECT_EQ(f.column(telvane::old_column::Index), (std::vector<std::string>{"1", "2", "3", "4"}));

  // A second click on the same column reverses the direction.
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
  // Compared character by character, "n1..." comes before "n9..." because '1' is below '9'.
  EXPECT_EQ(f.list.text(0, telvane::old_column::DeviceName), "n10.0.0.10");
  EXPECT_EQ(f.list.text(3, telvane::old_column::DeviceName), "n9.255.0.1");
  // Only the sorted column carries an arrow; the old one is cleared.
  EXPECT_EQ(f.list.sortHeader()->sortMark(telvane::old_column::Ip), Mark::None);
  EXPECT_EQ(f.list.sortHeader()->sortMark(telvane::old_column::DeviceName), Mark::Up);

  // A row appended after a sort goes to the bottom with the next number.
  guitest::addRow(f.list, guitest::oldRow("1.1.1.1", "255.0.0.0", "80", "a"));
  EXPECT_EQ(f.list.text(4, telvane::old_column::Ip), "1.1.1.1");
  // An appended row is not placed in sort order; it takes the next number, 5.
  EXPECT_EQ(f.list.text(4, telvane::old_column::Index), "5");
  EXPECT_EQ(f.list.model()->rowCount(), 5);
}

TEST(SortListSorting, FirmwareVersionsSortAsDottedNumbersInTheNewLayout) {
  ListFixture f(SearchMode::New);
  for (const char* fw : {"5.1.28.5", "5.1.3.9", "10.0.0.1"}) {
    // A full New-layout row from the helper; only its firmware cell is replaced.
    auto row = guitest::newRow("10.1.0.1", "Close", "300");
    row[telvane::new_column::Firmware] = fw;
    guitest::addRow(f.list, row);
  }
  f.clickHeader(telvane::new_column::Firmware);
  // 3 is below 28 in the third part and 10 above 5 in the first, so the parts are compared as
  // numbers, not as text.
  EXPECT_EQ(f.column(telvane::new_column::Firmware), (std::vector<std::string>{"5.1.3.9", "5.1.28.5", "10.0.0.1"}));
}

TEST(SortListClear, ClearKeepsTheSortStateAndTheArrow) {
  ListFixture f(SearchMode::Old);
  guitest::addRow(f.list, guitest::oldRow("10.0.0.2", "255.0.0.0", "80"));
  guitest::addRow(f.list, guitest::oldRow("10.0.0.1", "255.0.0.0", "80"));
  // The first click on a column sorts it ascending, with the arrow Up.
  f.clickHeader(telvane::old_column::Ip);
  // Empties both the list and its model but keeps the sort column and direction.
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
  // setRedraw drives the widget's updatesEnabled flag.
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
  // Five pixels below the last row: still inside the 400-pixel-high list but on no row.
  const QPoint below(20, f.list.rowViewportPosition(2) + f.list.rowHeight(2) + 5);
  EXPECT_EQ(f.list.hitTestRow(below), -1);
  // A point left of the viewport is on no row.
  EXPECT_EQ(f.list.hitTestRow(QPoint(-5, 3)), -1);
}

}  // namespace
