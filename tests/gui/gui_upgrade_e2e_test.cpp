// End to end, inside the network test bed: the main window on a real X server (Xvfb) upgrades a
// simulated device over TCP. The search lists it, a click selects its row, the Upgrade tab's edits
// are typed and its button pressed; the package must arrive byte for byte, the bar must follow
// the device's flashing progress and end in the complete look, and the window must keep handling
// its events all the while. Screenshots of the bar during and after the upgrade are left in the
// build directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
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
#include "telvane/upgrade/gui/dlg_upgrade.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

using guie2e::pumpUntil;
using guie2e::screenshot;
using testsupport::ChildProcess;

void click(QWidget* button) {
  auto* png = qobject_cast<CPngButton*>(button);
  QTest::mouseClick(button, Qt::LeftButton, {}, png ? png->cellRegion(0).boundingRect().center() : QPoint(5, 5));
}

TEST(GuiUpgradeEndToEnd, ATcpUpgradeFromTheWindow) {
  if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  char dirTemplate[] = "/tmp/telvane_upgrade_e2e_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;

  // A device of type 210: length-prefixed upload, then its flashing progress over HTTP, slow
  // enough to be seen.
  {
    std::ofstream(dir + "/fleet.json") << R"({"interface": "eth0", "prefix_length": 16, "devices": [
      {"ip": "10.1.0.80", "mac": "00:1A:2B:00:01:80", "type": 210, "kind": "IPCAMERA", "name": "Gate",
       "user": "vexar", "password": "pw", "reboot_ms": 0,
       "progress_script": [0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100]}]})";
  }
  ChildProcess sim(testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--fleet", dir + "/fleet.json"}),
                   true);
  ASSERT_TRUE(sim.waitForOutput("ready devices=", 15000)) << sim.output();

  const std::string package = dir + "/camera.package";
  {
    std::mt19937 random(5);
    std::ofstream out(package, std::ios::binary);
    for (int i = 0; i < 3 * 1024 * 1024; ++i) out.put(static_cast<char>(random() & 0xFF));
  }
  const std::string sha256 = testsupport::runCommand({"sha256sum", package}).out.substr(0, 64);

  telvane::KestrinDlgOptions options = guie2e::windowOptions(dir);
  std::vector<QString> messages;
  options.messageBox = [&](QWidget*, const QString& text) { messages.push_back(text); };

  telvane::CKestrinDlg window(options);
  window.initDialog();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));

  // Search, and end the wait the user's way should the ONVIF search not end by itself.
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
  ASSERT_TRUE(pumpUntil([&] { return list.rowCount() >= 1; }, 5000));
  int row = -1;
  for (int r = 0; r < list.rowCount(); ++r)
    if (list.text(r, telvane::new_column::Ip) == "10.1.0.80" && list.text(r, telvane::new_column::Type) == "210")
      row = r;
  ASSERT_GE(row, 0) << "the device is listed";

  // A click on its row, the Upgrade tab, the edits typed, the button pressed.
  const QPoint at(list.columnViewportPosition(1) + 5, list.rowViewportPosition(row) + list.rowHeight(row) / 2);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
  click(window.control(telvane::CKestrinDlg::kUpgradeTab));
  telvane::CDlgUpgrade& panel = *window.upgradePanel();
  ASSERT_TRUE(panel.isVisible());
  auto* path = panel.findChild<QLineEdit*>(QString::number(telvane::CDlgUpgrade::kFilePath));
  auto* password = panel.findChild<QLineEdit*>(QString::number(telvane::CDlgUpgrade::kPassword));
  path->setFocus();
  QTest::keyClicks(path, QString::fromStdString(package));
  password->setFocus();
  QTest::keyClicks(password, "pw");

  // The window keeps handling events during the upgrade: a 20 ms timer is never held up long.
  QElapsedTimer sinceBeat;
  qint64 longestGap = 0;
  QTimer beat;
  beat.setInterval(20);
  QObject::connect(&beat, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceBeat.restart()); });
  sinceBeat.start();
  beat.start();
  click(panel.findChild<QWidget*>(QString::number(telvane::CDlgUpgrade::kUpgrade)));

  CGradientProgressCtrl* bar = panel.progressBar();
  ASSERT_TRUE(pumpUntil([&] { return bar->pos() > 60 && bar->pos() < 100; }, 60000))
      << "the bar follows the flashing progress; at " << bar->pos() << "\n"
      << sim.output();
  EXPECT_TRUE(bar->isShowingPercent());
  screenshot("gui_upgrade_e2e_during.png");
  ASSERT_TRUE(pumpUntil([&] { return bar->isComplete(); }, 60000)) << "at " << bar->pos();
  beat.stop();
  pumpUntil([] { return false; }, 500);
  screenshot("gui_upgrade_e2e_after.png");

  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
  EXPECT_EQ(bar->percentText(), "100%");
  EXPECT_TRUE(path->text().isEmpty()) << "inputs cleared after success";
  EXPECT_EQ(window.upgrading(), 0);
  EXPECT_EQ(window.upgradeRequested(), 0);
  EXPECT_LT(longestGap, 1000) << "the window stalled for " << longestGap << " ms";
  EXPECT_TRUE(sim.waitForOutput("event upgrade-received device=10.1.0.80 variant=prefixed bytes=" +
                                    std::to_string(3 * 1024 * 1024) + " sha256=" + sha256,
                                5000))
      << sim.output();
  window.close();
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) { return guie2e::runOnOwnDisplay(argc, argv, 490); }
