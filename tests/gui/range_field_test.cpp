// The main window's range field (1050): where it sits, what it refuses and why, and a search with
// a range: the ONVIF range search beside the broadcast one, its rows marked in the list, its end
// not ending the wait, and its stop at the next search. The test window has no local address and
// fake ONVIF searches, so nothing is sent.
#include <gtest/gtest.h>

#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <thread>

#include "kestrin_test_window.h"
#include "platform/ipv4.h"
#include "telvane/app/dlg_buffer.h"
#include "telvane/devicelist/gui/device_table_model.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"

using guitest::TestWindow;
using telvane::CKestrinDlg;
using telvane::SearchMode;

namespace {

OnvifResult onvifRecord(const char* ip) {
  OnvifResult r;
  std::memset(&r, 0, sizeof r);
  r.recordType = 900;
  std::strcpy(r.deviceName, "Onvif");
  std::strcpy(r.addressBlock, ip);
  r.httpPort = 80;
  return r;
}

int rowOf(const telvane::CSortListCtrl& list, const std::string& ip) {
  for (int r = 0; r < list.rowCount(); ++r)
    if (list.text(r, telvane::new_column::Ip) == ip) return r;
  return -1;
}

QVariant cellData(const telvane::CSortListCtrl& list, int row, int column, int role) {
  return list.model()->data(list.model()->index(row, column), role);
}

}  // namespace

TEST(RangeField, SitsOnTheSearchLineBesideTheOnvifBox) {
  TestWindow w(SearchMode::New);
  auto* field = w.control<QLineEdit>(1050);
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->isVisible());
  EXPECT_TRUE(field->text().isEmpty()) << "an empty field: Search is the broadcast search";
  const QRect f = field->geometry();
  const QRect search = w.window->control(1001)->geometry();
  const QRect label = w.window->control(1047)->geometry();
  const QRect box = w.window->control(1044)->geometry();
  EXPECT_GE(f.top(), search.top());
  EXPECT_LE(f.bottom(), search.bottom());
  EXPECT_GT(f.left(), label.left());
  for (const QRect& other : {search, label, box, w.list().geometry()})
    EXPECT_FALSE(f.intersects(other)) << "overlaps a control of the window";
  for (QWidget* other : w.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == field || !other->isVisibleTo(w.window.get()) || other->isWindow()) continue;
    EXPECT_FALSE(f.intersects(other->geometry())) << "overlaps " << other->objectName().toStdString();
  }
  EXPECT_TRUE(w.window->rect().contains(f));
}

TEST(RangeField, RefusedRangesSayWhyAndSearchNothing) {
  TestWindow w(SearchMode::New);
  guitest::addRow(w.list(), guitest::newRow("10.9.9.9", "Close", "300"));
  auto* field = w.control<QLineEdit>(1050);
  ASSERT_NE(field, nullptr);
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.0/8", "The range 10.0.0.0/8 is too large: a range search takes at most a /16 (65,534 addresses)."},
      {"127.0.0.0/24", "The range 127.0.0.0/24 is on the loopback network of this computer."},
      {"239.1.2.0/24", "The range 239.1.2.0/24 is multicast: give unicast addresses."},
      {"255.255.255.255", "The range 255.255.255.255 is reserved or broadcast: give unicast addresses."},
      {"10.2.0.0/24/8", "\"10.2.0.0/24/8\" is not an address range: write it as 10.2.0.0/24."},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    field->setText(QString::fromLatin1(text));
    const size_t before = w.rec.messages.size();
    // Enter in the field is the window's Enter: the Search command.
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(w.rec.messages.size(), before + 1);
    EXPECT_EQ(w.rec.messages.back(), QString::fromUtf8(message));
    EXPECT_EQ(w.list().rowCount(), 1) << "the list was not cleared: nothing was searched";
  }
  EXPECT_TRUE(w.rec.onvifFlags.empty());
  EXPECT_TRUE(w.rec.onvifRanges.empty());
}

TEST(RangeField, ARangeIsSearchedBesideTheLinkAndItsRowsAreMarked) {
  TestWindow w(SearchMode::New);
  auto* field = w.control<QLineEdit>(1050);
  ASSERT_NE(field, nullptr);
  field->setText(QStringLiteral(" 10.2.0.7/24 "));
  int step = 0;
  bool stillWaitingAfterRangeEnd = false;
  QObject::connect(w.window.get(), &CKestrinDlg::waitDialogShown, w.window.get(), [&] {
    ++step;
    if (step == 1) {
      ASSERT_NE(w.rec.onvifRangeCallback, nullptr);
      // Results of both searches arrive on library threads.
      std::thread library([&] {
        OnvifResult far = onvifRecord("10.2.0.9");
        w.rec.onvifRangeCallback(&far, w.rec.onvifRangeUser);
        OnvifResult near = onvifRecord("10.1.0.20");
        w.rec.onvifCallback(&near, w.rec.onvifUser);
        w.rec.onvifRangeCallback(nullptr, w.rec.onvifRangeUser);  // the range search ends
      });
      library.join();
      QApplication::processEvents();
      stillWaitingAfterRangeEnd = w.window->waitDialog()->isVisible();
    }
    w.rec.onvifCallback(nullptr, w.rec.onvifUser);  // the broadcast search ends
  });
  QTest::keyClick(w.window.get(), Qt::Key_Enter);
  QApplication::processEvents();
  ASSERT_EQ(step, 1);
  EXPECT_TRUE(stillWaitingAfterRangeEnd) << "the end of the range search is not the end of the wait";
  ASSERT_EQ(w.rec.onvifFlags.size(), 1u) << "the local links are searched as always";
  ASSERT_EQ(w.rec.onvifRanges.size(), 1u);
  EXPECT_EQ(w.rec.onvifRanges[0].first, *platform::parseIpv4("10.2.0.1"));
  EXPECT_EQ(w.rec.onvifRanges[0].last, *platform::parseIpv4("10.2.0.254"));
  EXPECT_EQ(w.rec.onvifRanges[0].perSecond, 500);

  ASSERT_EQ(w.list().rowCount(), 2);
  const int far = rowOf(w.list(), "10.2.0.9");
  const int near = rowOf(w.list(), "10.1.0.20");
  ASSERT_GE(far, 0);
  ASSERT_GE(near, 0);
  EXPECT_EQ(w.list().rowOrigin(far), "10.2.0.0/24");
  EXPECT_EQ(w.list().rowOrigin(near), "");
  // Every cell of a range row names its range in the tooltip and is tinted; the columns are the
  // layout's fourteen, unchanged.
  EXPECT_EQ(w.list().model()->columnCount(), 14);
  for (int c : {int{telvane::new_column::Index}, int{telvane::new_column::Ip}, int{telvane::new_column::Type}}) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(cellData(w.list(), far, c, Qt::ToolTipRole).toString().endsWith("Found by range search 10.2.0.0/24"));
    EXPECT_EQ(cellData(w.list(), far, c, Qt::BackgroundRole).value<QColor>(), QColor(telvane::kRangeRowTint));
    EXPECT_FALSE(cellData(w.list(), near, c, Qt::ToolTipRole).toString().contains("range search"));
    EXPECT_FALSE(cellData(w.list(), near, c, Qt::BackgroundRole).isValid());
  }
  EXPECT_EQ(cellData(w.list(), far, telvane::new_column::Ip, Qt::DisplayRole).toString(), "10.2.0.9");
  // The mark follows the row when the list is sorted.
  ASSERT_EQ(far, 0) << "the range's result came first";
  QHeaderView* header = w.list().horizontalHeader();
  const int column = telvane::new_column::Ip;
  QTest::mouseClick(
      header->viewport(), Qt::LeftButton, {},
      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
  QApplication::processEvents();
  ASSERT_EQ(rowOf(w.list(), "10.2.0.9"), 1) << "sorted by address";
  EXPECT_EQ(w.list().rowOrigin(1), "10.2.0.0/24");
  EXPECT_EQ(w.list().rowOrigin(0), "");
  EXPECT_TRUE(cellData(w.list(), 1, column, Qt::ToolTipRole).toString().contains("10.2.0.0/24"));

  // The range search stays with its rows until the next search, which stops it; an empty field
  // then searches the links alone.
  const auto stoppedRange = [&] {
    return std::count(w.rec.stoppedSearches.begin(), w.rec.stoppedSearches.end(), w.rec.rangeHandleToReturn);
  };
  EXPECT_EQ(stoppedRange(), 0);
  field->clear();
  QTest::keyClick(w.window.get(), Qt::Key_Enter);
  QApplication::processEvents();
  EXPECT_EQ(step, 2);
  EXPECT_EQ(stoppedRange(), 1);
  EXPECT_EQ(w.rec.onvifRanges.size(), 1u);
  EXPECT_EQ(w.list().rowCount(), 0);
}
