// End to end, inside the network test bed: the main window on a real X server (Xvfb) upgrades
// several simulated devices at once. The search lists them, a click and a Shift+click gather their
// rows, the Batch upgrade button opens the dialog, the package and password are typed and its
// Upgrade pressed; every package must arrive byte for byte, each row's bar must follow its own
// device and end in its own way, and the window must keep handling its events all the while.
// Screenshots during and after the run are left in the build directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "gui_e2e_support.h"
#include "telvane/app/dlg_buffer.h"
#include "telvane/app/kestrin_dlg.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/skin/png_button.h"
#include "telvane/upgrade/gui/batch_upgrade_dialog.h"
#include "telvane/upgrade/gui/gradient_progress_ctrl.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

using guie2e::pumpUntil;
using guie2e::screenshot;
using testsupport::ChildProcess;

TEST(GuiBatchUpgradeEndToEnd, SeveralDevicesFromTheWindow) {
  if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  char dirTemplate[] = "/tmp/telvane_batch_e2e_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;

  // Devices of type 210 (length-prefixed upload, then their flashing progress over HTTP, slow
  // enough to be seen); .84 refuses the password.
  {
    std::ofstream fleet(dir + "/fleet.json");
    fleet << R"({"interface": "eth0", "prefix_length": 16, "defaults": {"type": 210, "user": "vexar",
      "password": "pw", "reboot_ms": 0, "onvif": false, "progress_script": [0, 20, 40, 60, 80, 100]}, "devices": [
      {"ip": "10.1.0.80", "mac": "00:1A:2B:00:01:80", "name": "Gate"},
      {"ip": "10.1.0.81", "mac": "00:1A:2B:00:01:81", "name": "Yard"},
      {"ip": "10.1.0.82", "mac": "00:1A:2B:00:01:82", "name": "Hall"},
      {"ip": "10.1.0.83", "mac": "00:1A:2B:00:01:83", "name": "Dock"},
      {"ip": "10.1.0.84", "mac": "00:1A:2B:00:01:84", "name": "Roof", "password": "other"}]})";
  }
  ChildProcess sim(testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--fleet", dir + "/fleet.json"}),
                   true);
  ASSERT_TRUE(sim.waitForOutput("ready devices=5", 15000)) << sim.output();

  const std::string package = dir + "/camera.package";
  constexpr int kSize = 2 * 1024 * 1024;
  {
    std::mt19937 random(8);
    std::ofstream out(package, std::ios::binary);
    for (int i = 0; i < kSize; ++i) out.put(static_cast<char>(random() & 0xFF));
  }
  const std::string sha256 = testsupport::runCommand({"sha256sum", package}).out.substr(0, 64);

  telvane::KestrinDlgOptions options = guie2e::windowOptions(dir);
  std::vector<QString> messages;
  options.messageBox = [&](QWidget*, const QString& text) { messages.push_back(text); };
  telvane::CKestrinDlg window(options);
  window.initDialog();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));

  QObject::connect(&window, &telvane::CKestrinDlg::waitDialogShown, &window, [&] {
    if (!pumpUntil([&] { return !window.waitDialog()->isVisible(); }, 15000))
      window.waitDialog()->cancelButton()->click();
  });
  bool searched = false;
  QTimer::singleShot(0, &window, [&] {
    window.onSearch();
    searched = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return searched; }, 30000));
  telvane::CSortListCtrl& list = *window.deviceList();
  ASSERT_TRUE(pumpUntil([&] { return list.rowCount() >= 5; }, 5000)) << list.rowCount() << " rows";
  ASSERT_EQ(list.rowCount(), 5);

  // Every row: a click on the first, Shift+click on the last.
  auto rowPoint = [&](int row) {
    return QPoint(list.columnViewportPosition(1) + 5, list.rowViewportPosition(row) + list.rowHeight(row) / 2);
  };
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowPoint(0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(4));
  ASSERT_EQ(window.selectedListRows(), (std::vector<int>{0, 1, 2, 3, 4}));
  qobject_cast<QAbstractButton*>(window.control(telvane::CKestrinDlg::kUpgradeTab))->click();
  auto* batchButton = qobject_cast<QPushButton*>(window.control(telvane::CKestrinDlg::kBatchUpgrade));
  ASSERT_TRUE(batchButton->isVisible()) << "shown with the upgrade panel";
  batchButton->click();
  auto* dialog = window.findChild<telvane::CBatchUpgradeDialog*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 5000));
  dialog->move(window.geometry().right() - dialog->width() + 40, window.geometry().top() + 120);

  QTest::keyClicks(dialog->filePathEdit(), QString::fromStdString(package));
  QTest::keyClicks(dialog->passwordEdit(), "pw");
  dialog->parallelBox()->setValue(3);

  QElapsedTimer sinceBeat;
  qint64 longestGap = 0;
  QTimer beat;
  beat.setInterval(20);
  QObject::connect(&beat, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceBeat.restart()); });
  sinceBeat.start();
  beat.start();
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);

  // Mid-run: some bars on their way while others wait.
  ASSERT_TRUE(pumpUntil(
      [&] {
        int moving = 0;
        // A bar at rest (a device still waiting) sits at 99 without its percentage.
        for (int r = 0; r < 5; ++r) {
          const CGradientProgressCtrl* bar = dialog->progressBar(r);
          moving += bar->isShowingPercent() && bar->pos() > 55 && bar->pos() < 100;
        }
        return moving >= 2;
      },
      60000))
      << sim.output();
  // What was just decided must be painted before the picture is taken.
  guie2e::pump(150);
  screenshot("gui_batch_upgrade_e2e_during.png");
  ASSERT_TRUE(pumpUntil([&] { return dialog->finished(); }, 120000)) << dialog->summaryText().toStdString();
  beat.stop();
  pumpUntil([] { return false; }, 300);
  screenshot("gui_batch_upgrade_e2e_after.png");

  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
  EXPECT_LT(longestGap, 1000) << "the window stalled for " << longestGap << " ms";
  EXPECT_LE(dialog->batch()->peakRunning(), 3);
  EXPECT_TRUE(dialog->summaryText().startsWith("4 succeeded, 1 failed, ")) << dialog->summaryText().toStdString();
  for (int r = 0; r < 5; ++r) {
    const std::string ip = list.text(r, telvane::new_column::Ip);
    if (ip == "10.1.0.84") {
      EXPECT_TRUE(dialog->resultText(r).startsWith("Password error!")) << dialog->resultText(r).toStdString();
      continue;
    }
    EXPECT_TRUE(dialog->progressBar(r)->isComplete()) << ip;
    EXPECT_TRUE(dialog->resultText(r).startsWith("succeeded")) << ip << dialog->resultText(r).toStdString();
    EXPECT_TRUE(sim.waitForOutput("event upgrade-received device=" + ip +
                                      " variant=prefixed bytes=" + std::to_string(kSize) + " sha256=" + sha256,
                                  5000))
        << ip << sim.output();
  }
  // The panel's own state was never touched by the batch.
  EXPECT_EQ(window.upgrading(), 0);
  EXPECT_EQ(window.upgradeRequested(), 0);
  dialog->closeButton()->click();
  window.close();
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) { return guie2e::runOnOwnDisplay(argc, argv, 390); }
