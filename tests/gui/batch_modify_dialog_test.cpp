// The window's Batch Modify IP: the Batch button under Modify IP, the plan of the rows chosen
// with Ctrl/Shift+click (made again as the fields change, refused with the plan's reasons), the
// one confirmation, and a run on the window's loop where each device's result fills its row and
// one failure does not stop the rest. The devices are ONVIF rows (type 900) behind recording
// libraries: every login waits for a result the test posts the way a library callback does.
#include "telvane/app/batch_modify_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <thread>

#include "gui_e2e_support.h"
#include "kestrin_test_window.h"
#include "platform/ipv4.h"
#include "telvane/skin/ip_address_edit.h"
#include "telvane/skin/png_button.h"
#include "tests/support/modify_test_doubles.h"

namespace {

using guitest::TestWindow;
using telvane::CBatchModifyDialog;
using telvane::CKestrinDlg;
using telvane::SearchMode;
namespace column = telvane::new_column;
using Texts = std::vector<std::string>;

uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

void click(TestWindow& w, int row, Qt::KeyboardModifiers modifiers = {}) {
  QTest::mouseClick(w.list().viewport(), Qt::LeftButton, modifiers, guitest::rowPoint(w.list(), row));
}

// Five ONVIF rows, 127.0.0.51 to .55, each with its own MAC.
void fillOnvifRows(TestWindow& w) {
  for (int i = 1; i <= 5; ++i) {
    auto row = guitest::newRow("127.0.0.5" + std::to_string(i), "Close", "900", "8000");
    row[column::Mac] = "00:1A:2B:00:00:0" + std::to_string(i);
    guitest::addRow(w.list(), row);
  }
}

// Rows gathered with a click and Ctrl+clicks (by default 1, 3 and 4: .52, .54, .55), then the
// panel's address set to .101, its gateway to .1 and its password typed.
void chooseRows(TestWindow& w, std::vector<int> rows = {1, 3, 4}) {
  click(w, rows.front());
  for (size_t i = 1; i < rows.size(); ++i) click(w, rows[i], Qt::ControlModifier);
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(w.window->selectedListRows(), rows);
  w.control<CIpAddressEdit>(CKestrinDlg::kIp)->setAddress(ip("127.0.0.101"));
  w.control<CIpAddressEdit>(CKestrinDlg::kGateway)->setAddress(ip("127.0.0.1"));
  w.control<QLineEdit>(CKestrinDlg::kPassword)->setText("secret");
}

CBatchModifyDialog& openBatch(TestWindow& w) {
  qobject_cast<QAbstractButton*>(w.window->control(CKestrinDlg::kBatchModify))->click();
  QApplication::processEvents();
  CBatchModifyDialog* d = w.window->batchDialog();
  EXPECT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  return *d;
}

template <typename T>
T* field(CBatchModifyDialog& d, int id) {
  return qobject_cast<T*>(d.control(id));
}

// The table as text, row by row: No., MAC, current address, new address, result.
std::vector<Texts> tableTexts(CBatchModifyDialog& d) {
  auto* table = field<QTableWidget>(d, CBatchModifyDialog::kPlanTable);
  std::vector<Texts> out;
  for (int r = 0; r < table->rowCount(); ++r) {
    Texts row;
    for (int c = 0; c < table->columnCount(); ++c)
      row.push_back(table->item(r, c) ? table->item(r, c)->text().toStdString() : std::string("<none>"));
    out.push_back(row);
  }
  return out;
}

std::string resultOf(CBatchModifyDialog& d, int row) { return tableTexts(d).at(static_cast<size_t>(row)).back(); }

bool startEnabled(CBatchModifyDialog& d) { return d.control(CBatchModifyDialog::kStart)->isEnabled(); }
void pressStart(CBatchModifyDialog& d) {
  qobject_cast<QAbstractButton*>(d.control(CBatchModifyDialog::kStart))->click();
  QApplication::processEvents();
}
std::string summaryOf(CBatchModifyDialog& d) {
  return field<QLabel>(d, CBatchModifyDialog::kSummary)->text().toStdString();
}

// A login result as a library callback posts it: from another thread.
void postLoginResult(TestWindow& w, bool ok) {
  std::thread([&] {
    w.window->post(telvane::Message::plain(ok ? telvane::WM_APP_LOGIN_OK : telvane::WM_APP_LOGIN_FAILED));
  }).join();
  QApplication::processEvents();
}

// Runs the loop until the batch has made `logins` Pellora logins.
bool awaitLogins(testsupport::RecordingLibraries& libraries, size_t logins) {
  return guie2e::pumpUntil([&] { return libraries.pelloraLogins.size() >= logins; }, 5000);
}

TEST(BatchButton, SitsUnderModifyIpInBothModesAndFollowsThePanelTabs) {
  for (SearchMode mode : {SearchMode::Old, SearchMode::New}) {
    SCOPED_TRACE(mode == SearchMode::Old ? "old" : "new");
    TestWindow w(mode);
    auto* batch = w.control<QAbstractButton>(CKestrinDlg::kBatchModify);
    ASSERT_NE(batch, nullptr);
    EXPECT_TRUE(batch->isVisibleTo(w.window.get()));
    EXPECT_TRUE(batch->isEnabled());
    EXPECT_TRUE(w.window->rect().contains(batch->geometry()));
    EXPECT_GT(batch->geometry().top(), w.window->control(CKestrinDlg::kModifyIp)->geometry().bottom());
    for (QWidget* other : w.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (other == batch || !other->isVisibleTo(w.window.get()) || other->isWindow()) continue;
      EXPECT_FALSE(batch->geometry().intersects(other->geometry())) << "overlaps " << other->objectName().toStdString();
    }
  }

  TestWindow w(SearchMode::New);
  auto* batch = w.control<QAbstractButton>(CKestrinDlg::kBatchModify);
  w.control<QAbstractButton>(CKestrinDlg::kUpgradeTab)->click();
  EXPECT_FALSE(batch->isVisibleTo(w.window.get())) << "the upgrade panel takes the Modify panel's place";
  w.control<QAbstractButton>(CKestrinDlg::kModifyTab)->click();
  EXPECT_TRUE(batch->isVisibleTo(w.window.get()));
  // A busy upgrade keeps its panel open, and the button stays away with the rest of Modify.
  w.control<QAbstractButton>(CKestrinDlg::kUpgradeTab)->click();
  w.window->upgrading() = 1;
  w.control<QAbstractButton>(CKestrinDlg::kModifyTab)->click();
  EXPECT_FALSE(batch->isVisibleTo(w.window.get()));
  w.window->upgrading() = 0;
}

TEST(BatchPlan, CtrlSelectedRowsArePlannedFromThePanelAndPlannedAgainAsFieldsChange) {
  testsupport::RecordingLibraries libraries;
  TestWindow w(SearchMode::New, false, "", &libraries);
  fillOnvifRows(w);
  chooseRows(w);
  CBatchModifyDialog& d = openBatch(w);

  // Prefilled from the edit panel (the clicked row's mask and the typed values).
  EXPECT_EQ(field<CIpAddressEdit>(d, CBatchModifyDialog::kStartAddress)->address(), ip("127.0.0.101"));
  EXPECT_EQ(field<CIpAddressEdit>(d, CBatchModifyDialog::kMask)->address(), ip("255.255.0.0"));
  EXPECT_EQ(field<CIpAddressEdit>(d, CBatchModifyDialog::kGateway)->address(), ip("127.0.0.1"));
  EXPECT_EQ(field<CIpAddressEdit>(d, CBatchModifyDialog::kDns)->address(), ip("10.1.0.53"));
  EXPECT_EQ(field<QLineEdit>(d, CBatchModifyDialog::kUserName)->text(), "vexar");
  EXPECT_EQ(field<QLineEdit>(d, CBatchModifyDialog::kPassword)->text(), "secret");

  EXPECT_EQ(tableTexts(d), (std::vector<Texts>{{"1", "00:1A:2B:00:00:02", "127.0.0.52", "127.0.0.101", ""},
                                               {"2", "00:1A:2B:00:00:04", "127.0.0.54", "127.0.0.102", ""},
                                               {"3", "00:1A:2B:00:00:05", "127.0.0.55", "127.0.0.103", ""}}));
  EXPECT_TRUE(startEnabled(d));
  EXPECT_EQ(summaryOf(d), "3 device(s) planned");

  // A new start address: the plan follows, skipping the addresses no device may have.
  field<CIpAddressEdit>(d, CBatchModifyDialog::kStartAddress)->setAddress(ip("127.0.1.254"));
  QApplication::processEvents();
  const auto table = tableTexts(d);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0][3], "127.0.1.254");
  EXPECT_EQ(table[1][3], "127.0.2.1") << ".255 and .0 are skipped";
  EXPECT_EQ(table[2][3], "127.0.2.2");
  EXPECT_TRUE(startEnabled(d));
  EXPECT_TRUE(libraries.ownLog.empty()) << "planning sends nothing";
}

TEST(BatchPlan, ARefusedPlanShowsItsReasonAndDisablesStart) {
  struct Case {
    const char* name;
    const char* start;
    const char* mask;
    const char* reason;  // a part of the plan's refusal text
  };
  const Case cases[] = {
      {"clash with an unselected listed device", "127.0.0.53", "255.255.0.0",
       "127.0.0.53 (planned for 00:1A:2B:00:00:02) is the address of the listed device 00:1A:2B:00:00:03"},
      {"leaves the segment", "127.0.0.253", "255.255.255.0",
       "127.0.1.0 leaves the segment of 127.0.0.253 with mask 255.255.255.0"},
      {"start ends in 255", "127.0.0.255", "255.255.0.0", "The start address 127.0.0.255 ends in 0 or 255"},
      {"bad mask", "127.0.0.101", "255.0.255.0", "255.0.255.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::RecordingLibraries libraries;
    TestWindow w(SearchMode::New, false, "", &libraries);
    w.rec.confirmAnswer = true;
    fillOnvifRows(w);
    chooseRows(w);
    CBatchModifyDialog& d = openBatch(w);
    ASSERT_TRUE(startEnabled(d));
    field<CIpAddressEdit>(d, CBatchModifyDialog::kMask)->setAddress(ip(c.mask));
    field<CIpAddressEdit>(d, CBatchModifyDialog::kStartAddress)->setAddress(ip(c.start));
    QApplication::processEvents();
    auto* refusals = field<QLabel>(d, CBatchModifyDialog::kRefusals);
    EXPECT_TRUE(refusals->isVisibleTo(&d));
    EXPECT_NE(refusals->text().toStdString().find(c.reason), std::string::npos) << refusals->text().toStdString();
    EXPECT_FALSE(startEnabled(d));
    EXPECT_EQ(summaryOf(d), "Refused: nothing will be sent");
    d.onStart();
    QApplication::processEvents();
    EXPECT_TRUE(w.rec.confirmations.empty()) << "a refused plan is not even offered";
    EXPECT_TRUE(libraries.ownLog.empty());
    EXPECT_FALSE(d.running());
  }
}

TEST(BatchPlan, DevicesSharingAnAddressAreRefusedInOldMode) {
  TestWindow w(SearchMode::Old);
  guitest::addRow(w.list(), guitest::oldRow("127.0.0.60", "255.255.255.0", "80"));
  guitest::addRow(w.list(), guitest::oldRow("127.0.0.60", "255.255.255.0", "80"));
  click(w, 0);
  click(w, 1, Qt::ShiftModifier);
  w.control<CIpAddressEdit>(CKestrinDlg::kIp)->setAddress(ip("127.0.0.101"));
  CBatchModifyDialog& d = openBatch(w);
  EXPECT_FALSE(startEnabled(d));
  EXPECT_NE(field<QLabel>(d, CBatchModifyDialog::kRefusals)->text().toStdString().find("share the address 127.0.0.60"),
            std::string::npos);
  EXPECT_FALSE(d.control(CBatchModifyDialog::kPassword)->isEnabled()) << "the Old command carries no password";
}

TEST(BatchRun, CancelAtTheConfirmationSendsNothing) {
  testsupport::RecordingLibraries libraries;
  TestWindow w(SearchMode::New, false, "", &libraries);
  fillOnvifRows(w);
  chooseRows(w);
  CBatchModifyDialog& d = openBatch(w);
  w.rec.confirmAnswer = false;
  pressStart(d);
  guie2e::pump(200);
  EXPECT_EQ(w.rec.confirmations, (std::vector<QString>{"Modify 3 device(s) as planned?"}));
  EXPECT_TRUE(libraries.ownLog.empty()) << ::testing::PrintToString(libraries.ownLog);
  EXPECT_FALSE(d.running());
  EXPECT_TRUE(startEnabled(d)) << "the plan can still be started";
  for (int r = 0; r < 3; ++r) EXPECT_EQ(resultOf(d, r), "");
}

TEST(BatchRun, ResultsFillInAsDevicesFinishAndOneFailureDoesNotStopTheRest) {
  testsupport::RecordingLibraries libraries;
  TestWindow w(SearchMode::New, false, "", &libraries);
  fillOnvifRows(w);
  chooseRows(w, {1, 3, 4, 0});  // a fourth device, .51, comes first in list order
  CBatchModifyDialog& d = openBatch(w);
  d.setLoginBound(std::chrono::milliseconds(300));
  w.rec.confirmAnswer = true;
  pressStart(d);
  EXPECT_EQ(w.rec.confirmations, (std::vector<QString>{"Modify 4 device(s) as planned?"}));
  ASSERT_TRUE(d.running());
  EXPECT_FALSE(startEnabled(d));
  EXPECT_FALSE(d.control(CBatchModifyDialog::kStartAddress)->isEnabled()) << "the plan that runs is the one shown";

  // Device by device: the window stays live, each result lands in its own row.
  ASSERT_TRUE(awaitLogins(libraries, 1));
  EXPECT_EQ(libraries.pelloraLogins[0].address, "127.0.0.51");
  EXPECT_EQ(resultOf(d, 0), "Changing...");
  EXPECT_EQ(resultOf(d, 1), "");
  postLoginResult(w, true);
  EXPECT_EQ(resultOf(d, 0), "Modify Success");

  ASSERT_TRUE(awaitLogins(libraries, 2));
  EXPECT_EQ(libraries.pelloraLogins[1].address, "127.0.0.52");
  postLoginResult(w, false);
  EXPECT_EQ(resultOf(d, 1), "Modify Failed");

  // The third device gets no result at all: its deadline ends it and the batch goes on.
  ASSERT_TRUE(awaitLogins(libraries, 3));
  EXPECT_EQ(libraries.pelloraLogins[2].address, "127.0.0.54");
  ASSERT_TRUE(awaitLogins(libraries, 4));
  EXPECT_EQ(resultOf(d, 2), "No login result");
  EXPECT_EQ(libraries.pelloraLogins[3].address, "127.0.0.55");
  postLoginResult(w, true);
  ASSERT_TRUE(guie2e::pumpUntil([&] { return d.ended(); }, 5000));

  EXPECT_EQ(tableTexts(d),
            (std::vector<Texts>{{"1", "00:1A:2B:00:00:01", "127.0.0.51", "127.0.0.101", "Modify Success"},
                                {"2", "00:1A:2B:00:00:02", "127.0.0.52", "127.0.0.102", "Modify Failed"},
                                {"3", "00:1A:2B:00:00:04", "127.0.0.54", "127.0.0.103", "No login result"},
                                {"4", "00:1A:2B:00:00:05", "127.0.0.55", "127.0.0.104", "Modify Success"}}));
  EXPECT_EQ(summaryOf(d), "2 of 4 changed");
  ASSERT_EQ(libraries.records.size(), 2u);
  EXPECT_STREQ(libraries.records[0].addressBlock, "127.0.0.101");
  EXPECT_STREQ(libraries.records[1].addressBlock, "127.0.0.104");
  EXPECT_TRUE(w.rec.messages.empty()) << "results go to the table, not to message boxes";
  EXPECT_FALSE(startEnabled(d)) << "a plan runs once";
  EXPECT_EQ(w.window->loginSessions().pelloraSession, 0);

  // A late result for the device that timed out continues nobody's command.
  postLoginResult(w, true);
  EXPECT_EQ(libraries.records.size(), 2u);
  EXPECT_TRUE(w.rec.messages.empty());
}

TEST(BatchRun, ClosingWhileRunningAsksAndStopsAfterTheCurrentDevice) {
  testsupport::RecordingLibraries libraries;
  TestWindow w(SearchMode::New, false, "", &libraries);
  fillOnvifRows(w);
  chooseRows(w);
  CBatchModifyDialog& d = openBatch(w);
  w.rec.confirmAnswer = true;
  pressStart(d);
  ASSERT_TRUE(awaitLogins(libraries, 1));

  // Cancel at the question: the batch goes on.
  w.rec.confirmAnswer = false;
  d.close();
  QApplication::processEvents();
  EXPECT_EQ(w.rec.confirmations.back(), "Stop the batch after the current device?");
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(d.running());

  // OK: the device in the middle of its change is finished first, the rest are not started.
  w.rec.confirmAnswer = true;
  d.close();
  QApplication::processEvents();
  EXPECT_TRUE(d.isVisible()) << "the current device has not finished";
  EXPECT_FALSE(d.control(CBatchModifyDialog::kClose)->isEnabled());
  postLoginResult(w, true);
  ASSERT_TRUE(guie2e::pumpUntil([&] { return d.ended(); }, 5000));
  guie2e::pump(100);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(libraries.pelloraLogins.size(), 1u);
  EXPECT_EQ(resultOf(d, 0), "Modify Success");
  EXPECT_EQ(resultOf(d, 1), CBatchModifyDialog::kNotRun);
  EXPECT_EQ(resultOf(d, 2), CBatchModifyDialog::kNotRun);
  EXPECT_EQ(summaryOf(d), "1 of 3 changed (stopped)");

  // Batch again: a fresh plan of the rows chosen now.
  click(w, 2);
  CBatchModifyDialog& again = openBatch(w);
  EXPECT_EQ(tableTexts(again).size(), 1u);
  EXPECT_TRUE(startEnabled(again));
}

TEST(BatchRun, TheWindowGoingAwayEndsARunningBatchAndItsLogin) {
  testsupport::RecordingLibraries libraries;
  {
    TestWindow w(SearchMode::New, false, "", &libraries);
    fillOnvifRows(w);
    chooseRows(w);
    CBatchModifyDialog& d = openBatch(w);
    w.rec.confirmAnswer = true;
    pressStart(d);
    ASSERT_TRUE(awaitLogins(libraries, 1));
    ASSERT_TRUE(d.running());
  }
  EXPECT_EQ(libraries.ownLog, (Texts{"pellora-login 127.0.0.52", "pellora-logout 7"}));
}

}  // namespace
