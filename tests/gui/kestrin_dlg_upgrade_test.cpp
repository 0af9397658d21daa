// The upgrade in the main window: the panel's place under the tabs, the Upgrade click running the
// upgrade command with the window's selected device, and the library messages the window's
// dispatch hands to that command.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryFile>
#include <QTest>

#include "kestrin_test_window.h"
#include "telvane/skin/png_button.h"
#include "telvane/upgrade/gui/dlg_upgrade.h"

namespace {

using namespace telvane;
using guitest::addRow;
using guitest::newRow;
using guitest::rowPoint;

// Records every call. login always returns session 7 and upgrade returns 1, so tests can check
// that the same session reaches upgrade and logout.
struct RecordingQuillet : IQuilletUpgrade {
  std::vector<QuilletLoginRequest> logins;
  std::vector<std::pair<int32_t, std::string>> upgrades;
  std::vector<int32_t> logouts;
  int32_t login(const QuilletLoginRequest& request) override {
    logins.push_back(request);
    return 7;
  }
  int32_t upgrade(int32_t session, const std::string& path) override {
    upgrades.emplace_back(session, path);
    return 1;
  }
  void logout(int32_t session) override { logouts.push_back(session); }
};

// A New-mode window whose upgrade methods are the test's.
struct UpgradeWindow {
  // TYPE=1 selects New mode. The upgradeMethods factory gives the window this test's quillet in
  // the middle slot and leaves the other two null. The package file gets a few bytes, so the panel
  // has a real, non-empty file to upgrade.
  UpgradeWindow() {
    guitest::writeText(dir.file("Account.ini"), "[SEARCHTYPE]\r\nTYPE=1\r\n");
    KestrinDlgOptions options = guitest::testOptions(rec, dir);
    options.upgradeMethods = [this] { return UpgradeMethods{nullptr, quillet, nullptr}; };
    window = std::make_unique<CKestrinDlg>(options);
    window->initDialog();
    window->show();
    QApplication::processEvents();
    package.open();
    package.write("firmware");
    package.flush();
  }
  // The window is destroyed first; then the restart hook is emptied and queued events are run, so
  // nothing the window posted reaches the next test.
  ~UpgradeWindow() {
    window.reset();
    platform::setRestartHook({});
    QApplication::processEvents();
  }
  CDlgUpgrade& panel() { return *window->upgradePanel(); }
  template <typename T>
  T* panelControl(int id) {
    return panel().findChild<T*>(QString::number(id));
  }
  // Clicks the centre of the skin button's first cell, then processes events. The widget must be a
  // CPngButton, or qobject_cast gives null.
  void clickButton(QWidget* button) {
    auto* png = qobject_cast<CPngButton*>(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, png->cellRegion(0).boundingRect().center());
    QApplication::processEvents();
  }
  // A row clicked, the Upgrade tab opened, the edits filled and Upgrade pressed.
  void upgradeRow(const std::string& ip, const std::string& type, const std::string& port = "80") {
    // The new row is last, at index rowCount minus 1. Clicking it makes it the selected device
    // that the upgrade uses.
    addRow(*window->deviceList(), newRow(ip, "Close", type, port));
    const int row = window->deviceList()->rowCount() - 1;
    window->onListClick(rowPoint(*window->deviceList(), row));
    clickButton(window->control(CKestrinDlg::kUpgradeTab));
    panelControl<QLineEdit>(CDlgUpgrade::kFilePath)->setText(package.fileName());
    panelControl<QLineEdit>(CDlgUpgrade::kPassword)->setText("pw");
    clickButton(panelControl<QWidget>(CDlgUpgrade::kUpgrade));
  }
  // Posts the message the library's callback would post, and runs the event loop so the window's
  // dispatch has handled it before the test checks anything.
  void post(uint32_t id, int32_t value = 0) {
    window->post(Message::upgradeEvent(id, value));
    QApplication::processEvents();
  }

  guitest::TestDir dir;
  guitest::Recorder rec;
  // Shared so that the window's upgradeMethods lambda and the test use the same recorder.
  std::shared_ptr<RecordingQuillet> quillet = std::make_shared<RecordingQuillet>();
  std::unique_ptr<CKestrinDlg> window;
  QTemporaryFile package;
};

TEST(UpgradeWindow, ThePanelSitsBelowTheTabImagesSoTheOpenTabKeepsItsAccent) {
  UpgradeWindow w;
  QWidget* modifyTab = w.window->control(CKestrinDlg::kModifyTab);
  QWidget* upgradeTab = w.window->control(CKestrinDlg::kUpgradeTab);
  w.clickButton(upgradeTab);
  ASSERT_TRUE(w.panel().isVisible());
  // The tab images are taller than the tabs' template rectangles: the panel follows the images.
  const QSize image = qobject_cast<CPngButton*>(upgradeTab)->cellSize();
  EXPECT_EQ(upgradeTab->height(), image.height());
  // The panel must start below the bottoms of both tab images, not just below their template
  // rectangles.
  EXPECT_GT(w.panel().geometry().top(), modifyTab->geometry().bottom());
  EXPECT_GT(w.panel().geometry().top(), upgradeTab->geometry().bottom());
  EXPECT_EQ(w.panel().geometry().left(), modifyTab->geometry().left());
  EXPECT_EQ(w.panel().size(), QSize(250, 400));
  // Nothing of the panel covers a tab.
  EXPECT_FALSE(w.panel().geometry().intersects(upgradeTab->geometry()));
  EXPECT_FALSE(w.panel().geometry().intersects(modifyTab->geometry()));
}

// Type 550 with port 8080 logs in with loginFlag 0, web port 8080 and the panel's password. The
// login marks kPendingUpgrade as the pending action and keeps session 7.
TEST(UpgradeWindow, AQuilletUpgradeRunsThroughTheWindowsDispatch) {
  UpgradeWindow w;
  w.upgradeRow("127.0.0.7", "550", "8080");
  ASSERT_EQ(w.quillet->logins.size(), 1u);
  EXPECT_EQ(w.quillet->logins[0].deviceAddress, "127.0.0.7");
  EXPECT_EQ(w.quillet->logins[0].webPort, "8080");
  EXPECT_EQ(w.quillet->logins[0].password, "pw");
  EXPECT_EQ(w.quillet->logins[0].loginFlag, 0);
  EXPECT_EQ(w.window->loginSessions().pendingLoginAction, kPendingUpgrade);
  EXPECT_EQ(w.window->loginSessions().quilletSession, 7);

  // A successful login starts the upgrade with the package's path.
  w.post(WM_APP_LOGIN_OK);
  ASSERT_EQ(w.quillet->upgrades.size(), 1u);
  EXPECT_EQ(w.quillet->upgrades[0].second, w.package.fileName().toStdString());
  EXPECT_EQ(w.window->upgrading(), 1);

  // The callback stores the percentage before it posts.
  w.window->loginSessions().quilletProgress = 45;
  w.post(WM_APP_UPGRADE_STATE0, 45);
  CGradientProgressCtrl* bar = w.panel().progressBar();
  EXPECT_EQ(bar->pos(), 45);
  EXPECT_TRUE(bar->isShowingPercent());
  // A progress notice leaves upgradeState at -1.
  EXPECT_EQ(std::as_const(*w.window).upgradeState(), -1);

  // Completion logs out session 7, clears both flags and the path edit, and posts no message.
  w.post(WM_APP_UPGRADE_STATE1);
  EXPECT_TRUE(bar->isComplete());
  EXPECT_EQ(w.quillet->logouts, std::vector<int32_t>{7});
  EXPECT_EQ(w.window->upgrading(), 0);
  EXPECT_EQ(w.window->upgradeRequested(), 0);
  EXPECT_TRUE(w.panelControl<QLineEdit>(CDlgUpgrade::kFilePath)->text().isEmpty());
  EXPECT_TRUE(w.rec.messages.empty());
  // A lost link now is no longer the upgrade's concern.
  w.post(WM_APP_DISCONNECTED);
  EXPECT_TRUE(w.rec.messages.empty());
}

// Type 820 logs in with loginFlag 1, where type 550 used 0.
TEST(UpgradeWindow, LoginResultsOfAnotherActionDoNotReachTheUpgrade) {
  UpgradeWindow w;
  w.upgradeRow("127.0.0.8", "820");
  ASSERT_EQ(w.quillet->logins.size(), 1u);
  EXPECT_EQ(w.quillet->logins[0].loginFlag, 1);
  w.window->loginSessions().pendingLoginAction = kPendingQuilletModify;  // a Modify logged in since
  w.post(WM_APP_LOGIN_OK);
  // Because the pending action is no longer kPendingUpgrade, the login result starts no upgrade.
  EXPECT_TRUE(w.quillet->upgrades.empty());
}

// A lost link right after the upgrade started gives one message, logs out session 7, clears both
// flags and empties the password edit.
TEST(UpgradeWindow, ALostLinkBeforeAnyNoticeEndsTheUpgradeWithOneMessage) {
  UpgradeWindow w;
  w.upgradeRow("127.0.0.9", "600");
  w.post(WM_APP_LOGIN_OK);
  w.post(WM_APP_DISCONNECTED);
  EXPECT_EQ(w.rec.messages, std::vector<QString>{"Connect fail!"});
  EXPECT_EQ(w.quillet->logouts, std::vector<int32_t>{7});
  EXPECT_EQ(w.window->upgrading(), 0);
  EXPECT_EQ(w.window->upgradeRequested(), 0);
  EXPECT_TRUE(w.panelControl<QLineEdit>(CDlgUpgrade::kPassword)->text().isEmpty());
}

TEST(UpgradeWindow, TheWebInterfaceCheckAsksTheSelectedDevice) {
  UpgradeWindow w;
  // Nothing listens on port 1 of the loopback address: the device cannot confirm the password.
  w.upgradeRow("127.0.0.1", "300", "1");
  // The failed check is reported as a password error, and upgradeRequested goes back to 0.
  EXPECT_EQ(w.rec.messages, std::vector<QString>{"Password error!"});
  EXPECT_EQ(w.window->upgradeRequested(), 0);
}

}  // namespace
