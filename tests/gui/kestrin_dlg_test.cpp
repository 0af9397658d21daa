// The main window: initialisation in both modes, keys, the search session, the message table
// and the window's end.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <thread>
#include <utility>

#include "glyph_check.h"
#include "kestrin_test_window.h"
#include "telvane/app/dlg_buffer.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/discovery/onvif_search.h"
#include "telvane/skin/png_button.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"

namespace {

using guitest::TestWindow;
using telvane::CKestrinDlg;
using telvane::SearchMode;

// Returns "<missing>" when no QLabel has that id, so a failing comparison prints that value
// instead of dereferencing null.
QString labelText(const TestWindow& w, int id) {
  auto* l = w.control<QLabel>(id);
  return l ? l->text() : QStringLiteral("<missing>");
}

// A missing control counts as not shown. isVisibleTo checks only the control and its ancestors up
// to the window, so the result does not depend on whether the window itself is on screen.
bool shown(const TestWindow& w, int id) {
  QWidget* c = w.window->control(id);
  return c && c->isVisibleTo(w.window.get());
}

// Builds a result as the library hands it to the callback. The struct is zeroed first, so every
// unset field and string tail is zero, then filled with fixed network values. The given strings
// must fit the struct's arrays, because strcpy copies without a bound.
OnvifResult onvifRecord(const char* ip, const char* name, int32_t port) {
  OnvifResult r;
  std::memset(&r, 0, sizeof r);
  r.recordType = 900;
  std::strcpy(r.mac, "AA:BB:CC:DD:EE:FF");
  std::strcpy(r.netmask, "255.255.255.0");
  std::strcpy(r.gateway, "10.1.0.254");
  std::strcpy(r.deviceName, name);
  std::strcpy(r.addressBlock, ip);
  r.httpPort = port;
  std::strcpy(r.dns, "10.1.0.53");
  r.channelCount = 2;
  r.dhcpEnabled = 1;
  return r;
}

// Each case is one search mode with its column count, the mode toggle's tooltip, and two id lists:
// controls that must be visible to the window and controls that must not.
TEST(MainWindowInit, EachModeShowsItsColumnsTextsAndPanel) {
  struct Case {
    SearchMode mode;
    int columns;
    const char* toggleTip;
    std::vector<int> visible;
    std::vector<int> hidden;
  };
  const std::vector<Case> cases = {
      {SearchMode::Old,
       9,
       "New",
       {1000, 1001, 1004, 1005, 1006, 1007, 1014, 1015, 1016, 1030, 1038, 1039},
       {1002, 1003, 1008, 1009, 1010, 1012, 1013, 1018, 1019, 1020, 1021, 1022, 1023,
        1024, 1025, 1026, 1027, 1028, 1029, 1037, 1040, 1041, 1042, 1044, 1047}},
      {SearchMode::New,
       14,
       "Old",
       {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1009, 1010, 1014, 1015, 1016, 1018,
        1019, 1020, 1022, 1023, 1024, 1026, 1027, 1028, 1029, 1038, 1039, 1044, 1047},
       {1008, 1012, 1013, 1021, 1025, 1030, 1037, 1040, 1041, 1042}},
  };
  for (const Case& c : cases) {
    // The column count, 9 or 14, is enough to tell the two modes apart in a failure message.
    SCOPED_TRACE(c.columns);
    TestWindow w(c.mode);
    EXPECT_EQ(w.window->searchMode(), c.mode);
    EXPECT_EQ(w.window->windowTitle(), "Telvane");
    EXPECT_EQ(w.list().columnCount(), c.columns);
    EXPECT_EQ(w.list().model()->columnCount(), c.columns);
    for (int id : c.visible) EXPECT_TRUE(shown(w, id)) << id;
    for (int id : c.hidden) EXPECT_FALSE(shown(w, id)) << id;
    // Combo 1037's index must equal the enum's value, so SearchMode's values follow the combo's
    // item order.
    EXPECT_EQ(w.control<QComboBox>(1037)->currentIndex(), static_cast<int>(c.mode));
    EXPECT_EQ(w.control<CPngButton>(1039)->toolTipText(), c.toggleTip);
    EXPECT_TRUE(w.control<CPngButton>(1030)->isSelected());
    EXPECT_TRUE(w.control<CPngButton>(1002)->isSelected());
    EXPECT_FALSE(w.control<CPngButton>(1003)->isSelected());
    EXPECT_EQ(labelText(w, 1014), "IP Address");
    EXPECT_EQ(labelText(w, 1015), "Subnet Mask");
    EXPECT_EQ(labelText(w, 1016), "GateWay");
    EXPECT_EQ(labelText(w, 1038), "Ver. 5.1.28.5");
    // The port labels differ only in capitals between the two modes.
    EXPECT_EQ(labelText(w, 1019), c.mode == SearchMode::New ? "HTTP Port" : "Http Port");
    EXPECT_EQ(labelText(w, 1020), c.mode == SearchMode::New ? "RTSP Port" : "Rtsp Port");
    // The panel font on the fields, the template font elsewhere.
    EXPECT_EQ(w.window->control(1005)->font().family(), "Microsoft YaHei");
    EXPECT_EQ(w.list().font().family(), "Microsoft YaHei");
    EXPECT_NE(w.window->control(1038)->font().family(), "Microsoft YaHei");
    // The skin images were found and sized the buttons.
    for (int id : {1001, 1004, 1011, 1017, 1039}) EXPECT_TRUE(w.control<CPngButton>(id)->hasImage()) << id;
    // The hidden upgrade panel sits under the Modify tab, 250 x 400.
    auto* panel = w.window->upgradePanel();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(250, 400));
    EXPECT_EQ(panel->x(), w.window->control(1002)->x());
    // Ids that the upgrade panel uses for controls of its own still name the window's controls.
    for (int id : {1024, 1025, 1028, 1030, 1037}) {
      // ASSERT_NE ends the test when an id has no control, so the parent check below never
      // dereferences null.
      ASSERT_NE(w.window->control(id), nullptr) << id;
      EXPECT_EQ(w.window->control(id)->parentWidget(), w.window.get()) << id;
    }
    // Initial values of the selected device are in the controls.
    EXPECT_EQ(w.control<QLineEdit>(1028)->text(), "vexar");
    EXPECT_TRUE(w.window->discovery() != nullptr);
    // The query receiver runs only in New mode.
    EXPECT_EQ(w.window->discovery()->queryReceiverStarted(), c.mode == SearchMode::New);
  }
}

// Three Account.ini contents are tried: a TYPE of 7, a non-numeric TYPE and an empty file. Each
// must give Old mode with 9 columns. One TestDir is reused, and each pass overwrites the file
// before initDialog reads it.
TEST(MainWindowInit, TypeValuesOtherThanOneMeanOld) {
  guitest::TestDir dir;
  guitest::Recorder rec;
  for (const char* text : {"[SEARCHTYPE]\nTYPE=7\n", "[SEARCHTYPE]\nTYPE=abc\n", ""}) {
    guitest::writeText(dir.file("Account.ini"), text);
    CKestrinDlg window(guitest::testOptions(rec, dir));
    window.initDialog();
    EXPECT_EQ(window.searchMode(), SearchMode::Old) << text;
    EXPECT_EQ(window.deviceList()->columnCount(), 9) << text;
  }
  // Empties the platform restart hook, as UpgradeWindow's destructor also does, so it does not
  // carry into later tests.
  platform::setRestartHook({});
}

// One listed row shows whether a key started a search, because the Old-mode search empties the
// list.
TEST(MainWindowKeys, EnterSearchesAndEscapeDoesNothingInOldMode) {
  TestWindow w(SearchMode::Old);
  guitest::addRow(w.list(), guitest::oldRow("10.0.0.1", "255.0.0.0", "80"));
  ASSERT_EQ(w.list().rowCount(), 1);
  // Escape goes to the window itself. Afterwards the window must still be visible and the row
  // still listed.
  QTest::keyClick(w.window.get(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(w.window->isVisible());
  EXPECT_EQ(w.list().rowCount(), 1);
  // Enter from a field of the panel reaches the window too.
  QTest::keyClick(w.window->control(1005), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(w.list().rowCount(), 0) << "the Old-mode search clears the list";
  EXPECT_TRUE(w.rec.onvifFlags.empty()) << "no ONVIF search and no wait dialog in Old mode";
  EXPECT_TRUE(w.window->isVisible());
}

// The whole search runs inside the Enter click. The wait dialog runs its own loop, and the
// waitDialogShown handler plays the library's part from within it. So every check after keyClick
// sees the finished search.
TEST(MainWindowSearch, NewModeRunsOnvifBehindTheWaitDialogAndListsResults) {
  TestWindow w(SearchMode::New);
  // A row present before the search shows that the search clears the list first.
  guitest::addRow(w.list(), guitest::newRow("10.9.9.9", "Close", "300"));
  // Checking box 1044 makes the search pass flag 1, which the check on onvifFlags below confirms.
  w.control<QCheckBox>(1044)->setChecked(true);
  bool sawDialog = false;
  int rowsWhileWaiting = -1;
  QObject::connect(w.window.get(), &CKestrinDlg::waitDialogShown, w.window.get(), [&] {
    sawDialog = w.window->waitDialog()->isVisible();
    // onvifCallback and onvifUser are the callback and user pointer the window handed to the
    // recorded search start.
    ASSERT_NE(w.rec.onvifCallback, nullptr);
    // Results arrive on a library thread: two devices, one of them twice.
    std::thread library([&] {
      for (const char* ip : {"10.1.0.20", "10.1.0.21", "10.1.0.20"}) {
        OnvifResult r = onvifRecord(ip, "Onvif", 8080);
        w.rec.onvifCallback(&r, w.rec.onvifUser);
      }
    });
    library.join();
    // Escape must not close the wait dialog.
    QTest::keyClick(w.window->waitDialog(), Qt::Key_Escape);
    QApplication::processEvents();
    rowsWhileWaiting = w.list().rowCount();
    EXPECT_TRUE(w.window->waitDialog()->isVisible());
    // A null record is the end-of-search report. It is sent after the rows are counted, so the
    // dialog was still up while they arrived.
    w.rec.onvifCallback(nullptr, w.rec.onvifUser);  // the search ends by itself
  });
  QTest::keyClick(w.window.get(), Qt::Key_Enter);
  EXPECT_TRUE(sawDialog);
  EXPECT_EQ(rowsWhileWaiting, 2) << "the list is cleared, then one row per new address";
  ASSERT_EQ(w.rec.onvifFlags.size(), 1u);
  EXPECT_EQ(w.rec.onvifFlags[0], 1) << "the all-netmasks box was checked";
  // The callback's user pointer is the window as an IMessageTarget; the callback posts results to
  // that target.
  EXPECT_EQ(w.rec.onvifUser, static_cast<telvane::IMessageTarget*>(w.window.get()));
  EXPECT_FALSE(w.window->waitDialog()->isVisible());
  EXPECT_EQ(w.window->lastWaitResult(), 0) << "a search that ends by itself ends the wait with the last result";
  // Pellora keeps a search until it is stopped: its end report stops it, once.
  ASSERT_EQ(w.rec.stoppedSearches.size(), 1u);
  // The handle the recorder returned at search start is the one that gets stopped.
  EXPECT_EQ(w.rec.stoppedSearches[0], w.rec.handleToReturn);
  EXPECT_EQ(w.window->onvifSearchHandle(), nullptr);
  ASSERT_EQ(w.list().rowCount(), 2);
  using namespace telvane::new_column;
  EXPECT_EQ(w.list().text(0, Ip), "10.1.0.20");
  // The record's single httpPort fills both the HTTP and RTSP columns, recordType 900 fills Type,
  // and dhcpEnabled 1 shows as Open.
  EXPECT_EQ(w.list().text(0, HttpPort), "8080");
  EXPECT_EQ(w.list().text(0, RtspPort), "8080");
  EXPECT_EQ(w.list().text(0, Type), "900");
  EXPECT_EQ(w.list().text(0, Dhcp), "Open");
  // Index counts from 1, so the second row shows 2.
  EXPECT_EQ(w.list().text(1, Index), "2");
}

// The handler runs once per wait dialog. The first time it clicks Cancel; the second time it posts
// the end-of-search message instead.
TEST(MainWindowSearch, CancelStopsTheOnvifSearchAndTheNextSearchEndsWithThatResult) {
  TestWindow w(SearchMode::New);
  int step = 0;
  QObject::connect(w.window.get(), &CKestrinDlg::waitDialogShown, w.window.get(), [&] {
    if (step++ == 0) {
      QTest::mouseClick(w.window->waitDialog()->cancelButton(), Qt::LeftButton, {},
                        w.window->waitDialog()->cancelButton()->rect().center());
    } else {
      w.window->post(telvane::Message::onvifSearchEnded());
    }
  });
  w.window->onSearch();
  // Cancel stops the search through its handle and clears the handle the window stores.
  EXPECT_EQ(w.window->lastWaitResult(), CDlgBuffer::kIdCancel);
  ASSERT_EQ(w.rec.stoppedSearches.size(), 1u);
  EXPECT_EQ(w.rec.stoppedSearches[0], w.rec.handleToReturn);
  EXPECT_EQ(w.window->onvifSearchHandle(), nullptr);
  EXPECT_EQ(w.rec.onvifFlags.at(0), 0) << "the all-netmasks box was not checked";

  // The next search ends by itself, with the stored result of the last wait: a cancel again.
  w.window->onSearch();
  EXPECT_EQ(step, 2);
  EXPECT_EQ(w.window->lastWaitResult(), CDlgBuffer::kIdCancel);
  // The second search's end also stops its handle, which makes two stopped searches.
  EXPECT_EQ(w.rec.stoppedSearches.size(), 2u);
}

// With handleToReturn null the search start fails, but the wait dialog still opens. Ending it with
// Cancel has no handle to stop, so stoppedSearches stays empty.
TEST(MainWindowMessages, SearchFailureStillWaitsAndCancelStopsNothing) {
  TestWindow w(SearchMode::New);
  w.rec.handleToReturn = nullptr;
  QObject::connect(w.window.get(), &CKestrinDlg::waitDialogShown, w.window.get(),
                   [&] { w.window->waitDialog()->endWith(CDlgBuffer::kIdCancel); });
  w.window->onSearch();
  EXPECT_EQ(w.window->lastWaitResult(), CDlgBuffer::kIdCancel);
  EXPECT_TRUE(w.rec.stoppedSearches.empty());
}

TEST(MainWindowMessages, EndOfSearchWithoutWaitDialogAndUnhandledRecordsLeakNothing) {
  TestWindow w(SearchMode::New);
  // The end of a search when no wait dialog is shown does nothing.
  w.window->post(telvane::Message::onvifSearchEnded());
  QApplication::processEvents();
  EXPECT_TRUE(w.window->isVisible());
  // A record posted outside a search is decoded like any other.
  OnvifResult r = onvifRecord("10.1.0.30", "Late", 80);
  // Calls the library callback directly with the window as target, outside any search. The record
  // it posts becomes a row on the next processEvents.
  telvane::onvifSearchCallback(&r, static_cast<telvane::IMessageTarget*>(w.window.get()));
  QApplication::processEvents();
  EXPECT_EQ(w.list().rowCount(), 1);
  // A record still queued when the window goes away is freed with its event (checked by ASan).
  telvane::onvifSearchCallback(&r, static_cast<telvane::IMessageTarget*>(w.window.get()));
}

// An external close ends a soft-mode window with kIdCancel; otherwise the window stays visible.
TEST(MainWindowMessages, ExternalCloseEndsOnlyASoftModeWindow) {
  for (bool soft : {false, true}) {
    TestWindow w(SearchMode::Old, soft);
    w.window->post(telvane::Message::plain(telvane::WM_APP_EXTERNAL_CLOSE));
    QApplication::processEvents();
    EXPECT_EQ(w.window->isVisible(), !soft) << soft;
    if (soft) {
      EXPECT_EQ(w.window->result(), CKestrinDlg::kIdCancel);
    }
  }
}

// Upgrade flags and panel entries are set as if an upgrade were running, so the disconnect's
// clean-up can be seen: one "Connect fail!", both flags back to 0 and both panel edits emptied.
TEST(MainWindowMessages, DisconnectReportsOnlyBeforeTheFirstUpgradeNotice) {
  TestWindow w(SearchMode::New);
  w.window->upgrading() = 1;
  w.window->upgradeRequested() = 1;
  w.window->upgradePanel()->setFilePath("/tmp/fw.package");
  w.window->upgradePanel()->setPassword("secret");
  w.window->post(telvane::Message::plain(telvane::WM_APP_DISCONNECTED));
  QApplication::processEvents();
  ASSERT_EQ(w.rec.messages.size(), 1u);
  EXPECT_EQ(w.rec.messages[0], "Connect fail!");
  EXPECT_EQ(w.window->upgrading(), 0);
  EXPECT_EQ(w.window->upgradeRequested(), 0);
  EXPECT_TRUE(w.window->upgradePanel()->filePath().isEmpty());
  EXPECT_TRUE(w.window->upgradePanel()->password().isEmpty());

  // The panel's state handler runs for each notice: completion, then failure with its message,
  // after which UpgradeState is -1.
  for (uint32_t notice : {telvane::WM_APP_UPGRADE_STATE1, telvane::WM_APP_UPGRADE_STATE2}) {
    w.window->post(telvane::Message::plain(notice));
    QApplication::processEvents();
  }
  // std::as_const selects the const overload of upgradeState.
  EXPECT_EQ(std::as_const(*w.window).upgradeState(), -1);
  ASSERT_EQ(w.rec.messages.size(), 2u);
  EXPECT_EQ(w.rec.messages[1], "Upgrade fail!");
  // upgrading is set again so the ignored disconnect can be seen: it stays 1 and no third message
  // appears.
  w.window->upgrading() = 1;
  w.window->post(telvane::Message::plain(telvane::WM_APP_DISCONNECTED));
  QApplication::processEvents();
  EXPECT_EQ(w.rec.messages.size(), 2u) << "a disconnect after a notice is ignored";
  EXPECT_EQ(w.window->upgrading(), 1);
}

// Closing ends the window with kIdCancel and runs the discovery teardown once. Resetting the
// pointer then runs the destructor, which must not run the teardown again.
TEST(MainWindowLifecycle, CloseTearsDownOnceInBothModes) {
  for (SearchMode mode : {SearchMode::Old, SearchMode::New}) {
    TestWindow w(mode);
    w.window->close();
    QApplication::processEvents();
    EXPECT_FALSE(w.window->isVisible());
    EXPECT_EQ(w.window->result(), CKestrinDlg::kIdCancel);
    EXPECT_EQ(w.window->discoveryTeardownCount(), 1);
    w.window.reset();  // Destroy follows: no second teardown, no hang
  }
}

// The close button ends the window with kIdOk but leaves the teardown undone. The later runModal,
// ended by a queued done(kIdOk), is followed by exactly one teardown.
TEST(MainWindowLifecycle, CloseButtonEndsWithOkAndDestroyTearsDown) {
  TestWindow w(SearchMode::New);
  // The click aims at the centre of cell 0 of the skin image, as UpgradeWindow::clickButton also
  // does.
  QTest::mouseClick(w.window->control(1011), Qt::LeftButton, {},
                    w.control<CPngButton>(1011)->cellRegion(0).boundingRect().center());
  QApplication::processEvents();
  EXPECT_FALSE(w.window->isVisible());
  EXPECT_EQ(w.window->result(), CKestrinDlg::kIdOk);
  EXPECT_EQ(w.window->discoveryTeardownCount(), 0);
  int result = -1;
  // The zero-delay timer fires only once runModal's loop is running, so done() ends that loop with
  // kIdOk.
  QTimer::singleShot(0, w.window.get(), [&] { w.window->done(CKestrinDlg::kIdOk); });
  result = w.window->runModal();
  EXPECT_EQ(result, CKestrinDlg::kIdOk);
  EXPECT_EQ(w.window->discoveryTeardownCount(), 1) << "Destroy runs the teardown when no restart is pending";
}

// Presses at y 0 and 77 drag the window; presses at 78 and 200 do not. So the drag band covers
// rows 0 to 77.
TEST(MainWindowLook, DragBandEndsSeventyEightPixelsBelowTheTop) {
  struct Case {
    int y;
    bool moves;
  };
  for (Case c : {Case{0, true}, Case{77, true}, Case{78, false}, Case{200, false}}) {
    TestWindow w(SearchMode::Old);
    const QPoint before = w.window->pos();
    const QPoint press(400, c.y);
    QTest::mousePress(w.window.get(), Qt::LeftButton, {}, press);
    // The move is built by hand so it can carry LeftButton as held. It shifts the press point by
    // 30 and 20 pixels.
    QMouseEvent move(QEvent::MouseMove, QPointF(press + QPoint(30, 20)),
                     QPointF(w.window->mapToGlobal(press + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(w.window.get(), &move);
    QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, press + QPoint(30, 20));
    EXPECT_EQ(w.window->pos() != before, c.moves) << "press at y=" << c.y;
  }
}

// Forty rows of the widest value each column holds are added in each mode. The address, mask and
// MAC columns must show their first and last rows unclipped.
TEST(MainWindowList, WholeAddressesMasksAndMacsAndNoSidewaysScrollingInOldMode) {
  for (SearchMode mode : {SearchMode::Old, SearchMode::New}) {
    TestWindow w(mode);
    telvane::CSortListCtrl& list = w.list();
    const char* mac = "DD:DD:DD:DD:DD:DD";
    const char* mask = "255.255.255.255";
    // Enough rows for the vertical scroll bar.
    for (int i = 0; i < 40; ++i) {
      const std::string ip = "192.168.100." + std::to_string(200 + i);
      // Old rows have 9 cells and New rows 14, matching each mode's column count. The address is
      // in column 3 in Old mode and column 4 in New mode.
      guitest::addRow(list,
                      mode == SearchMode::Old
                          ? std::vector<std::string>{"", "IPCAMERA", "Cam", ip, mask, mac, "65535", "65535", "64"}
                          : std::vector<std::string>{"", "IPCAMERA", "Cam", "5.1.28.5", ip, mask, "192.168.100.254",
                                                     "192.168.100.253", mac, "65535", "65535", "64", "Open", "650"});
    }
    // The view lays out its scroll bars on a later turn of the event loop.
    for (int i = 0; i < 100 && !list.verticalScrollBar()->isVisible(); ++i) QTest::qWait(10);
    const std::vector<int> whole =
        mode == SearchMode::Old ? std::vector<int>{3, 4, 5} : std::vector<int>{4, 5, 6, 7, 8};
    for (int c : whole)
      for (int r : {0, 39})
        EXPECT_TRUE(guitest::cellShowsInFull(list, r, c)) << "column " << c << ": " << list.text(r, c);
    if (mode == SearchMode::Old) {
      ASSERT_TRUE(list.verticalScrollBar()->isVisible());
      EXPECT_FALSE(list.horizontalScrollBar()->isVisible()) << "the nine columns are wider than the list";
    }
  }
}

TEST(MainWindowLook, ChineseTextsShowTheirGlyphs) {
  // The Brennic upgrade's message, the upgrade panel's file filter, and a device name: in a
  // message box, in the window's own texts and in the list.
  const QString password = QStringLiteral("\u5BC6\u7801\u9519\u8BEF");  // "mima cuowu"
  const QString filter = QStringLiteral("\u5347\u7EA7\u6587\u4EF6");    // "shengji wenjian"
  QMessageBox box(QMessageBox::Information, QStringLiteral("Telvane"), password, QMessageBox::Ok);
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  ASSERT_NE(label, nullptr);
  // An empty result is the pass case for each pairing of font and text.
  EXPECT_EQ(guitest::missingGlyphs(label->font(), password).toStdString(), "");
  EXPECT_EQ(guitest::missingGlyphs(QApplication::font(), filter).toStdString(), "");
  TestWindow w(SearchMode::New);
  EXPECT_EQ(guitest::missingGlyphs(w.list().font(), filter).toStdString(), "");
  EXPECT_EQ(guitest::missingGlyphs(w.window->control(CKestrinDlg::kIp)->font(), password).toStdString(), "");
}

// The close, minimise and mode-toggle buttons must fit wholly inside the window and above the
// bottom of the drag band, ordered from right to left as close, minimise, toggle.
TEST(MainWindowLook, CaptionButtonsLieWhollyInsideTheWindowAndApart) {
  for (SearchMode mode : {SearchMode::Old, SearchMode::New}) {
    TestWindow w(mode);
    const QRect window = w.window->rect();
    auto* close = w.control<CPngButton>(CKestrinDlg::kClose);
    auto* minimize = w.control<CPngButton>(CKestrinDlg::kMinimize);
    auto* toggle = w.control<CPngButton>(CKestrinDlg::kModeToggle);
    ASSERT_TRUE(close && minimize && toggle);
    for (CPngButton* b : {close, minimize, toggle}) {
      ASSERT_TRUE(b->hasImage()) << b->objectName().toStdString();
      EXPECT_TRUE(window.contains(b->geometry())) << b->objectName().toStdString() << " is cut off";
      // bottom() is the button's last pixel row, so keeping it below kDragBandHeight keeps the
      // whole button inside the draggable top.
      EXPECT_LT(b->geometry().bottom(), CKestrinDlg::kDragBandHeight) << b->objectName().toStdString();
    }
    // Close is the rightmost; nothing overlaps it or the minimise button.
    EXPECT_GT(close->x(), minimize->geometry().right());
    EXPECT_GT(minimize->x(), toggle->geometry().right());
    // Close must reach to within 8 pixels of the window's right edge.
    EXPECT_GE(close->geometry().right(), window.right() - 8) << "close keeps to the right edge";
  }
}

}  // namespace
