// The window's Modify IP: the panel always describes the highlighted row (keyboard moves, sorts
// and new searches included), the button runs the command on that device, and the login results
// and lost links the libraries post reach the command through the window's dispatch.
// Device addresses are loopback ones: a path that reaches for the device stays on this machine.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "kestrin_test_window.h"
#include "platform/ipv4.h"
#include "telvane/app/dlg_buffer.h"
#include "telvane/skin/ip_address_edit.h"
#include "telvane/skin/num_edit.h"
#include "tests/support/modify_test_doubles.h"

namespace {

using guitest::TestWindow;
using telvane::SearchMode;
namespace column = telvane::new_column;

// Dereferences the parse result without a check, so only well-formed addresses may be passed.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

void click(TestWindow& w, int row, Qt::KeyboardModifiers modifiers = {}) {
  // Clicks in column 1 at the row's vertical centre, with Ctrl or Shift when given, as a user's
  // click would.
  QTest::mouseClick(w.list().viewport(), Qt::LeftButton, modifiers, guitest::rowPoint(w.list(), row));
}

// click() emits the button's clicked signal, just as a real press does, so the window's own
// handler runs.
void pressModify(TestWindow& w) { qobject_cast<QAbstractButton*>(w.window->control(1004))->click(); }

std::vector<std::string> shown(const guitest::Recorder& rec) {
  std::vector<std::string> out;
  for (const QString& m : rec.messages) out.push_back(m.toStdString());
  return out;
}

using Texts = std::vector<std::string>;

}  // namespace

TEST(ModifySelection, MovingTheHighlightWithTheKeyboardFillsThePanelAsAClickDoes) {
  testsupport::RecordingLibraries libraries;
  TestWindow w(SearchMode::New, false, "", &libraries);
  guitest::addRow(w.list(), guitest::newRow("127.0.0.21", "Close", "300", "81"));
  guitest::addRow(w.list(), guitest::newRow("127.0.0.22", "Open", "650", "82"));
  guitest::addRow(w.list(), guitest::newRow("127.0.0.23", "Close", "900", "83"));
  // A click first gives the keyboard moves a highlighted row to start from.
  click(w, 0);
  ASSERT_EQ(w.window->selectedDevice().selectedRow, 0);

  struct Step {
    Qt::Key key;
    int row;
    const char* address;
    bool dhcp;
    bool rtspLocked;
    const char* port;
  };
  // Each step's expectations follow that row's data. Only the .22 row has DHCP "Open", and the
  // port is the one given to newRow.
  for (Step s :
       {Step{Qt::Key_Down, 1, "127.0.0.22", true, true, "82"}, Step{Qt::Key_Down, 2, "127.0.0.23", false, true, "83"},
        Step{Qt::Key_Up, 1, "127.0.0.22", true, true, "82"},
        Step{Qt::Key_PageUp, 0, "127.0.0.21", false, false, "81"}}) {
    SCOPED_TRACE(s.row);
    // The key goes to the list itself, as it would when the list has focus.
    QTest::keyClick(&w.list(), s.key);
    QApplication::processEvents();
    const auto& d = w.window->selectedDevice();
    EXPECT_EQ(w.list().highlightedRow(), s.row);
    EXPECT_EQ(d.selectedRow, s.row);
    EXPECT_EQ(d.oldIp, ip(s.address));
    EXPECT_EQ(d.ipText, s.address);
    EXPECT_EQ(w.control<CIpAddressEdit>(1005)->address(), ip(s.address));
    EXPECT_EQ(w.control<CIpAddressEdit>(1008)->address(), ip(s.address));
    EXPECT_EQ(w.control<QCheckBox>(1009)->isChecked(), s.dhcp);
    // Control 1005 is enabled only when the row's DHCP is off.
    EXPECT_EQ(w.window->control(1005)->isEnabled(), !s.dhcp);
    EXPECT_EQ(w.control<CNumEdit>(1023)->isLocked(), s.rtspLocked);
    EXPECT_EQ(w.control<QLineEdit>(1022)->text(), s.port);
  }
}

TEST(ModifySelection, CtrlAndShiftClicksGatherRowsAndAPlainClickSelectsOneAgain) {
  testsupport::RecordingLibraries libraries;
  TestWindow w(SearchMode::New, false, "", &libraries);
  for (const char* address : {"127.0.0.51", "127.0.0.52", "127.0.0.53", "127.0.0.54", "127.0.0.55"})
    guitest::addRow(w.list(), guitest::newRow(address, "Close", "300"));

  click(w, 1);
  EXPECT_EQ(w.window->selectedListRows(), (std::vector<int>{1}));
  EXPECT_EQ(w.window->selectedDevice().oldIp, ip("127.0.0.52"));

  click(w, 3, Qt::ControlModifier);
  EXPECT_EQ(w.window->selectedListRows(), (std::vector<int>{1, 3}));
  click(w, 0, Qt::ControlModifier);
  // Rows are reported in list order whatever order they were clicked in.
  EXPECT_EQ(w.window->selectedListRows(), (std::vector<int>{0, 1, 3})) << "list order, not click order";
  click(w, 1, Qt::ControlModifier);
  EXPECT_EQ(w.window->selectedListRows(), (std::vector<int>{0, 3})) << "a second Ctrl+click drops the row";

  click(w, 2);
  click(w, 4, Qt::ShiftModifier);
  // Shift+click extends from the last plain click (row 2) through row 4.
  EXPECT_EQ(w.window->selectedListRows(), (std::vector<int>{2, 3, 4}));

  // A plain click keeps its single-device meaning: one row, and the panel describes it.
  click(w, 3);
  EXPECT_EQ(w.window->selectedListRows(), (std::vector<int>{3}));
  EXPECT_EQ(w.list().highlightedRow(), 3);
  EXPECT_EQ(w.window->selectedDevice().selectedRow, 3);
  EXPECT_EQ(w.window->selectedDevice().oldIp, ip("127.0.0.54"));
  EXPECT_EQ(w.control<CIpAddressEdit>(1005)->address(), ip("127.0.0.54"));
}

TEST(ModifySelection, SortingKeepsTheSelectedDeviceHighlightedAndModifyActsOnIt) {
  testsupport::RecordingLibraries libraries;
  TestWindow w(SearchMode::New, false, "", &libraries);
  guitest::addRow(w.list(), guitest::newRow("127.0.0.30", "Close", "900", "8000"));
  guitest::addRow(w.list(), guitest::newRow("127.0.0.10", "Close", "300"));
  guitest::addRow(w.list(), guitest::newRow("127.0.0.20", "Close", "300"));
  click(w, 0);
  // Values typed into the panel before the sort must survive it.
  w.control<QLineEdit>(1026)->setText("typed");
  w.control<CIpAddressEdit>(1005)->setAddress(ip("127.0.0.31"));

  // The first click on the column sorts ascending, which moves the selected .30 row from the top
  // to the bottom.
  w.list().onColumnClick(column::Ip);  // ascending: .10, .20, .30
  QApplication::processEvents();
  ASSERT_EQ(w.list().text(2, column::Ip), "127.0.0.30");
  EXPECT_EQ(w.list().highlightedRow(), 2) << "the device stays highlighted at its new place";
  EXPECT_EQ(w.window->selectedDevice().selectedRow, 2);
  EXPECT_EQ(w.control<QLineEdit>(1026)->text(), "typed") << "what the user typed stays";
  EXPECT_EQ(w.control<CIpAddressEdit>(1005)->address(), ip("127.0.0.31"));

  // A second click on the same column reverses the order.
  w.list().onColumnClick(column::Ip);  // descending: .30 first
  QApplication::processEvents();
  EXPECT_EQ(w.list().highlightedRow(), 0);
  EXPECT_EQ(w.window->selectedDevice().selectedRow, 0);

  // The Type is read from the highlighted row: the ONVIF device logs in through Pellora at the
  // address it was found with.
  pressModify(w);
  // Prints the libraries' full log if the count is wrong.
  ASSERT_EQ(libraries.pelloraLogins.size(), 1u) << ::testing::PrintToString(libraries.ownLog);
  EXPECT_EQ(libraries.pelloraLogins[0].address, "127.0.0.30");
  // The login uses the row's HTTP port, 8000, not the address typed into the panel.
  EXPECT_EQ(libraries.pelloraLogins[0].port, 8000);
  EXPECT_TRUE(w.rec.messages.empty());
}

TEST(ModifySelection, ANewSearchClearsTheSelectionSoModifyStopsAtTheAddressCheck) {
  for (SearchMode mode : {SearchMode::Old, SearchMode::New}) {
    SCOPED_TRACE(mode == SearchMode::Old ? "old" : "new");
    testsupport::RecordingLibraries libraries;
    TestWindow w(mode, false, "", &libraries);
    if (mode == SearchMode::Old)
      guitest::addRow(w.list(), guitest::oldRow("127.0.0.40", "255.255.0.0", "80"));
    else
      guitest::addRow(w.list(), guitest::newRow("127.0.0.40", "Open", "900"));
    click(w, 0);
    w.control<QLineEdit>(1026)->setText("typed");
    ASSERT_EQ(w.window->selectedDevice().oldIp, ip("127.0.0.40"));

    // If a wait dialog shows, cancelling it right away lets onSearch return.
    QObject::connect(w.window.get(), &telvane::CKestrinDlg::waitDialogShown, w.window.get(),
                     [&] { w.window->waitDialog()->endWith(CDlgBuffer::kIdCancel); });
    w.window->onSearch();
    QApplication::processEvents();
    ASSERT_EQ(w.list().rowCount(), 0);
    const auto& d = w.window->selectedDevice();
    EXPECT_EQ(d.selectedRow, -1);
    EXPECT_EQ(d.oldIp, 0u);
    EXPECT_EQ(w.list().highlightedRow(), -1);
    EXPECT_EQ(w.control<CIpAddressEdit>(1005)->address(), 0u);
    EXPECT_EQ(w.control<CIpAddressEdit>(1008)->address(), 0u);
    EXPECT_TRUE(w.control<QLineEdit>(1026)->text().isEmpty());
    // With no device, control 1005 is enabled again whatever the previous row's DHCP was.
    EXPECT_TRUE(w.window->control(1005)->isEnabled()) << "no device: the address fields are open again";

    // Modify with the values a user would type for the device that is gone.
    w.control<CIpAddressEdit>(1005)->setAddress(ip("127.0.0.41"));
    w.control<QLineEdit>(1026)->setText("secret");
    pressModify(w);
    // Without a selected device, Modify stops with this one message. The empty log below shows no
    // library was called.
    EXPECT_EQ(shown(w.rec), Texts{"Invalid IP address"});
    EXPECT_TRUE(libraries.ownLog.empty()) << ::testing::PrintToString(libraries.ownLog);
  }
}

TEST(ModifySelection, LoginResultsAndALostLinkReachTheCommandThroughTheWindow) {
  testsupport::RecordingLibraries libraries;
  TestWindow w(SearchMode::New, false, "", &libraries);
  guitest::addRow(w.list(), guitest::newRow("127.0.0.50", "Close", "900", "8000"));
  click(w, 0);
  // Values a user would type for the new settings. Control 1005 gets the new address that the
  // record must carry.
  w.control<CIpAddressEdit>(1005)->setAddress(ip("127.0.0.51"));
  w.control<CIpAddressEdit>(1007)->setAddress(ip("127.0.0.1"));
  w.control<CIpAddressEdit>(1006)->setAddress(ip("255.0.0.0"));
  w.control<QLineEdit>(1026)->setText("secret");
  telvane::LoginSessions& sessions = w.window->loginSessions();

  pressModify(w);
  // Pressing the button only starts the login. The result comes later as a posted message.
  EXPECT_EQ(sessions.pendingLoginAction, telvane::kPendingPelloraModify);
  EXPECT_EQ(sessions.pelloraSession, 7);
  // Posted as the library's callback posts it, from another thread.
  std::thread([&] { w.window->post(telvane::Message::plain(telvane::WM_APP_LOGIN_FAILED)); }).join();
  QApplication::processEvents();
  EXPECT_EQ(shown(w.rec), Texts{"Modify Failed"});

  // The next login gets session 8, so the log can tell the two attempts apart.
  libraries.nextPelloraSession = 8;
  pressModify(w);
  std::thread([&] { w.window->post(telvane::Message::plain(telvane::WM_APP_LOGIN_OK)); }).join();
  QApplication::processEvents();
  EXPECT_EQ(shown(w.rec), (Texts{"Modify Failed", "Modify Success"}));
  ASSERT_EQ(libraries.records.size(), 1u);
  EXPECT_STREQ(libraries.records[0].addressBlock, "127.0.0.51");
  EXPECT_EQ(sessions.pelloraSession, 0);
  // The failed attempt logged out of session 7. The successful one set the record on session 8 and
  // then logged out of it.
  EXPECT_EQ(libraries.ownLog,
            (std::vector<std::string>{"pellora-login 127.0.0.50", "pellora-logout 7", "pellora-login 127.0.0.50",
                                      "pellora-set 8", "pellora-logout 8"}));

  // A login result for the upgrade is not Modify's.
  sessions.pendingLoginAction = telvane::kPendingUpgrade;
  // With the pending action set to the upgrade, the login result produces no Modify message.
  w.window->post(telvane::Message::plain(telvane::WM_APP_LOGIN_OK));
  QApplication::processEvents();
  EXPECT_EQ(w.rec.messages.size(), 2u);

  // A lost Quillet link before any upgrade notice: logged out, "Connect fail!"; after one, ignored.
  sessions.quilletSession = 11;
  // Marks an upgrade in progress, which the lost link must reset to 0.
  w.window->upgrading() = 1;
  w.window->post(telvane::Message::plain(telvane::WM_APP_DISCONNECTED));
  QApplication::processEvents();
  EXPECT_EQ(w.rec.messages.back(), "Connect fail!");
  EXPECT_EQ(sessions.quilletSession, 0);
  EXPECT_EQ(w.window->upgrading(), 0);
  // The upgrade is offered the lost link first and logs out through its own Quillet adapter, so
  // the Modify stand-in sees no logout; one message either way.
  EXPECT_EQ(w.rec.messages.size(), 3u);
  // Stands for the upgrade having already reported, after which a lost link is ignored.
  sessions.upgradeState = -1;
  w.window->post(telvane::Message::plain(telvane::WM_APP_DISCONNECTED));
  QApplication::processEvents();
  EXPECT_EQ(w.rec.messages.size(), 3u) << "after an upgrade notice a lost link says nothing";
}
