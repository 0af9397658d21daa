// The edit panel: row clicks by layout, double-click to the web page, the DHCP box, the port
// edits and the Modify/Upgrade tabs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "kestrin_test_window.h"
#include "platform/ipv4.h"
#include "telvane/skin/ip_address_edit.h"
#include "telvane/skin/num_edit.h"
#include "telvane/skin/png_button.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"

namespace {

using guitest::TestWindow;
using telvane::SearchMode;

// Dereferences the parse result without a check, so every caller must pass a well-formed dotted
// address literal.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

// The click goes to the list's viewport, where an item view takes its mouse events, at the point
// guitest::rowPoint gives for that row.
void click(TestWindow& w, int row) {
  QTest::mouseClick(w.list().viewport(), Qt::LeftButton, {}, guitest::rowPoint(w.list(), row));
}

void doubleClick(TestWindow& w, int row) {
  QTest::mouseDClick(w.list().viewport(), Qt::LeftButton, {}, guitest::rowPoint(w.list(), row));
}

// Gives a point at x 30, ten pixels under the bottom edge of the last row, so it falls inside the
// viewport but on no row. The list needs at least one row, since an empty list gives last = -1.
// Example: a last row at y 40 with height 20 gives (30, 70).
QPoint belowLastRow(TestWindow& w) {
  const int last = w.list().rowCount() - 1;
  return QPoint(30, w.list().rowViewportPosition(last) + w.list().rowHeight(last) + 10);
}

TEST(EditPanelClick, OldLayoutFillsAddressesAndDerivesTheGateway) {
  TestWindow w(SearchMode::Old);
  guitest::addRow(w.list(), guitest::oldRow("192.168.7.10", "255.255.0.0", "80"));
  guitest::addRow(w.list(), guitest::oldRow("10.20.30.40", "255.0.0.0", "8080"));
  click(w, 1);
  const auto& d = w.window->selectedDevice();
  EXPECT_EQ(d.selectedRow, 1);
  EXPECT_EQ(d.ip, ip("10.20.30.40"));
  EXPECT_EQ(d.oldIp, ip("10.20.30.40"));
  EXPECT_EQ(d.netmask, ip("255.0.0.0"));
  EXPECT_EQ(d.gateway, ip("10.20.30.1"));
  EXPECT_EQ(w.control<CIpAddressEdit>(1005)->address(), ip("10.20.30.40"));
  EXPECT_EQ(w.control<CIpAddressEdit>(1006)->address(), ip("255.0.0.0"));
  EXPECT_EQ(w.control<CIpAddressEdit>(1007)->address(), ip("10.20.30.1"));
  EXPECT_EQ(w.control<CIpAddressEdit>(1008)->address(), ip("10.20.30.40"));
  // The Old layout leaves the New-only members as they were.
  EXPECT_EQ(d.type, "300");
  // webPort stays "80" although the clicked row's port column holds 8080, so the Old layout's port
  // is not copied into it.
  EXPECT_EQ(d.webPort, "80");
  EXPECT_TRUE(d.httpPortText.empty());
}

TEST(EditPanelClick, NewLayoutAppliesDhcpLockAndResetsTheUpgradeProgress) {
  TestWindow w(SearchMode::New);
  guitest::addRow(w.list(), guitest::newRow("10.1.0.5", "Open", "300", "81"));
  guitest::addRow(w.list(), guitest::newRow("10.1.0.6", "Close", "650", "82"));
  guitest::addRow(w.list(), guitest::newRow("10.1.0.7", "Close", "499", "83"));
  // Gives the upgrade panel a non-zero progress and a password, and types into field 1026, so the
  // row clicks can be seen to reset all three.
  w.window->upgradePanel()->resetProgress(0, 100, 42);
  w.window->upgradePanel()->setPassword("old");
  w.control<QLineEdit>(1026)->setText("typed");

  struct Case {
    int row;
    bool dhcp;
    bool rtspLocked;
    const char* port;
  };
  // Row 0 is "Open", so DHCP is on. Row 1 has type 650 and locks the RTSP edit. Row 2 has type
  // 499, which leaves it unlocked and matches the type bounds tested below.
  for (Case c : {Case{0, true, false, "81"}, Case{1, false, true, "82"}, Case{2, false, false, "83"}}) {
    SCOPED_TRACE(c.row);
    click(w, c.row);
    EXPECT_EQ(w.control<QCheckBox>(1009)->isChecked(), c.dhcp);
    EXPECT_EQ(w.window->selectedDevice().dhcpOn, c.dhcp ? 1 : 0);
    // The four address fields 1005, 1006, 1007 and 1010 are disabled exactly when the row has DHCP
    // on.
    for (int id : {1005, 1006, 1007, 1010}) EXPECT_EQ(w.window->control(id)->isEnabled(), !c.dhcp) << id;
    EXPECT_EQ(w.control<CNumEdit>(1023)->isLocked(), c.rtspLocked);
    EXPECT_EQ(w.control<QLineEdit>(1022)->text(), c.port);
    EXPECT_EQ(w.control<QLineEdit>(1023)->text(), "554");
    // The password is emptied on every click, including the second and third, when it was already
    // empty.
    EXPECT_EQ(w.control<QLineEdit>(1026)->text(), "") << "the password is emptied";
    EXPECT_EQ(w.control<QLineEdit>(1028)->text(), "vexar");
    EXPECT_EQ(w.control<CIpAddressEdit>(1007)->address(), ip("10.1.0.254"));
    EXPECT_EQ(w.control<CIpAddressEdit>(1010)->address(), ip("10.1.0.53"));
    // The progress position returns to 0 while the upper bound of 100 set above is kept.
    EXPECT_EQ(w.window->upgradePanel()->progressPosition(), 0);
    EXPECT_EQ(w.window->upgradePanel()->progressBar()->pos(), 0);
    EXPECT_EQ(w.window->upgradePanel()->progressBar()->upper(), 100);
    EXPECT_TRUE(w.window->upgradePanel()->password().isEmpty());
  }
  // After the loop the selected device holds the last row clicked, row 2.
  EXPECT_EQ(w.window->selectedDevice().ipText, "10.1.0.7");
  EXPECT_EQ(w.window->selectedDevice().type, "499");
}

// The field is edited by hand after the first click, so the test can show that a miss below the
// rows does not refill it from the old row.
TEST(EditPanelClick, AClickBelowTheLastRowOnlyForgetsTheRow) {
  for (SearchMode mode : {SearchMode::Old, SearchMode::New}) {
    TestWindow w(mode);
    guitest::addRow(w.list(), mode == SearchMode::Old ? guitest::oldRow("10.0.0.5", "255.0.0.0", "80")
                                                      : guitest::newRow("10.0.0.5", "Open", "300"));
    click(w, 0);
    w.control<CIpAddressEdit>(1005)->setAddress(ip("1.2.3.4"));
    // Takes a copy of the device state, so the values from before the miss can be compared with
    // those after it.
    const auto before = w.window->selectedDevice();
    QTest::mouseClick(w.list().viewport(), Qt::LeftButton, {}, belowLastRow(w));
    EXPECT_EQ(w.window->selectedDevice().selectedRow, -1);
    EXPECT_EQ(w.window->selectedDevice().ip, before.ip);
    EXPECT_EQ(w.control<CIpAddressEdit>(1005)->address(), ip("1.2.3.4")) << "the fields stay as they were";
    // And a double-click there opens nothing.
    QTest::mouseDClick(w.list().viewport(), Qt::LeftButton, {}, belowLastRow(w));
    EXPECT_TRUE(w.rec.urls.empty());
  }
}

TEST(EditPanelDoubleClick, OpensTheDeviceWebPageByLayout) {
  {
    TestWindow w(SearchMode::Old);
    guitest::addRow(w.list(), guitest::oldRow("192.168.1.10", "255.255.255.0", "80"));
    guitest::addRow(w.list(), guitest::oldRow("192.168.1.11", "255.255.255.0", ""));
    doubleClick(w, 0);
    doubleClick(w, 1);
    ASSERT_EQ(w.rec.urls.size(), 2u);
    EXPECT_EQ(w.rec.urls[0], "http://192.168.1.10:80");
    EXPECT_EQ(w.rec.urls[1], "http://192.168.1.11:");
  }
  TestWindow w(SearchMode::New);
  guitest::addRow(w.list(), guitest::newRow("10.1.0.9", "Close", "300", "8081"));
  doubleClick(w, 0);
  ASSERT_FALSE(w.rec.urls.empty());
  EXPECT_EQ(w.rec.urls.back(), "http://10.1.0.9:8081");
}

// Clicks near the left edge at half height. Checking the box disables the four address fields and
// unchecking it enables them again, with no row selected.
TEST(EditPanelControls, DhcpBoxEnablesTheAddressFields) {
  TestWindow w(SearchMode::New);
  auto* box = w.control<QCheckBox>(1009);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  EXPECT_TRUE(box->isChecked());
  for (int id : {1005, 1006, 1007, 1010}) EXPECT_FALSE(w.window->control(id)->isEnabled()) << id;
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  for (int id : {1005, 1006, 1007, 1010}) EXPECT_TRUE(w.window->control(id)->isEnabled()) << id;
}

// The type is compared as a number. 499 neither copies nor locks. 500 and 699 both copy and lock.
// 700 locks without copying. Copying therefore covers 500 to 699, and the lock holds from 500
// upward.
TEST(EditPanelControls, HttpPortDrivesTheRtspPortForTypes500To699AndTheLockHoldsFrom500) {
  struct Case {
    const char* type;
    bool copies;
    bool locked;
  };
  for (Case c :
       {Case{"499", false, false}, Case{"500", true, true}, Case{"699", true, true}, Case{"700", false, true}}) {
    SCOPED_TRACE(c.type);
    TestWindow w(SearchMode::New);
    guitest::addRow(w.list(), guitest::newRow("10.1.0.5", "Close", c.type, "80"));
    click(w, 0);
    auto* http = w.control<QLineEdit>(1022);
    auto* rtsp = w.control<QLineEdit>(1023);
    http->setFocus();
    // Moves the cursor to the end without selecting, so the typed keys append to "80" instead of
    // replacing it: "8a1" becomes "8081".
    http->end(false);
    QTest::keyClicks(http, "8a1");  // the letter is refused
    EXPECT_EQ(http->text(), "8081");
    EXPECT_EQ(rtsp->text(), c.copies ? "8081" : "554");
    rtsp->setFocus();
    rtsp->end(false);
    QTest::keyClicks(rtsp, "9");
    // A locked RTSP edit refuses the typed "9", so its text then does not end in 9.
    EXPECT_EQ(rtsp->text().endsWith("9"), !c.locked);
  }
}

// Clicking cell 0 of button 1003 selects the Upgrade tab, shows the panel, hides every edit-panel
// control listed and empties password 1026.
TEST(EditPanelTabs, UpgradeTabSwapsThePanelAndModifyTabIsRefusedWhileUpgrading) {
  TestWindow w(SearchMode::New);
  auto* panel = w.window->upgradePanel();
  w.control<QLineEdit>(1026)->setText("pw");
  QTest::mouseClick(w.window->control(1003), Qt::LeftButton, {},
                    w.control<CPngButton>(1003)->cellRegion(0).boundingRect().center());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(w.control<CPngButton>(1003)->isSelected());
  EXPECT_FALSE(w.control<CPngButton>(1002)->isSelected());
  for (int id :
       {1018, 1010, 1014, 1005, 1015, 1006, 1016, 1007, 1019, 1022, 1020, 1023, 1009, 1024, 1026, 1028, 1027, 1004})
    EXPECT_FALSE(w.window->control(id)->isVisible()) << id;
  EXPECT_TRUE(w.control<QLineEdit>(1026)->text().isEmpty());

  // While an upgrade runs the way back is refused; the Upgrade tab itself stays allowed.
  for (auto flag : {&telvane::CKestrinDlg::upgrading, &telvane::CKestrinDlg::upgradeRequested}) {
    ((*w.window).*flag)() = 1;
    panel->passwordEdit()->setText("keep");
    // Either flag alone is enough to refuse the switch. The panel and its password stay as they
    // were.
    w.window->onModifyTab();
    EXPECT_EQ(w.rec.messages.back(), "the device is upgrading!!");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->passwordEdit()->text(), "keep");
    w.window->onUpgradeTab();
    EXPECT_TRUE(panel->isVisible());
    ((*w.window).*flag)() = 0;
  }
  // One message per flag came from onModifyTab, and onUpgradeTab added none.
  EXPECT_EQ(w.rec.messages.size(), 2u);

  // With both flags cleared, the switch back hides the panel, empties its password, selects 1002
  // again and shows every control once more.
  w.window->onModifyTab();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(panel->passwordEdit()->text().isEmpty());
  EXPECT_TRUE(w.control<CPngButton>(1002)->isSelected());
  EXPECT_FALSE(w.control<CPngButton>(1003)->isSelected());
  for (int id :
       {1018, 1010, 1014, 1005, 1015, 1006, 1016, 1007, 1019, 1022, 1020, 1023, 1009, 1024, 1026, 1027, 1028, 1004})
    EXPECT_TRUE(w.window->control(id)->isVisible()) << id;
}

}  // namespace
