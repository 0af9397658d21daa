// End to end, inside the network test bed: the main window on a real X server (Xvfb) finds a
// simulated camera (Enter, by xdotool), the user clicks its row, types the new address and the
// password and clicks Modify IP (xdotool); the device checks the password on its web interface,
// moves, and the window's next search lists it at its new address. A screenshot of the
// "Modify Success" message box is left in the build directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "gui_e2e_support.h"
#include "platform/ipv4.h"
#include "telvane/app/dlg_buffer.h"
#include "telvane/app/kestrin_dlg.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/skin/ip_address_edit.h"
#include "telvane/skin/png_button.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

using guie2e::pump;
using guie2e::pumpUntil;
using guie2e::screenshot;
using guie2e::screenshotPath;
using testsupport::ChildProcess;
namespace column = telvane::new_column;

// xdotool on the window itself (by its X id): a click at a point of the window, or keys.
void clickAt(QWidget& window, QWidget& target, QPoint local) {
  const QPoint p = target.mapTo(&window, local);
  ChildProcess xdotool({"/usr/bin/xdotool", "mousemove", "--window", std::to_string(window.winId()),
                        std::to_string(p.x()), std::to_string(p.y()), "click", "1"});
  pumpUntil([&] { return !xdotool.running(); }, 10000);
  pump(200);
}

void keys(QWidget& window, std::vector<std::string> args) {
  std::vector<std::string> argv = {"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(window.winId())};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess xdotool(argv);
  pumpUntil([&] { return !xdotool.running(); }, 10000);
  pump(200);
}

TEST(GuiModifyEndToEnd, ModifyIpMovesTheClickedCameraAndShowsSuccess) {
  if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  const std::string fleetPath = "/tmp/telvane_gui_modify_" + std::to_string(getpid()) + ".json";
  std::ofstream(fleetPath) << R"({"interface": "eth0", "prefix_length": 16,
    "devices": [{"ip": "10.1.2.20", "mac": "00:1A:2B:02:00:20", "mask": "255.255.0.0", "gateway": "10.1.0.1",
                 "type": 300, "name": "Gate", "user": "vexar", "password": "web-pw", "onvif": false}]})";
  ChildProcess sim(testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--fleet", fleetPath}), true);
  ASSERT_TRUE(sim.waitForOutput("ready", 10000)) << sim.output();

  char dirTemplate[] = "/tmp/telvane_e2e_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  telvane::KestrinDlgOptions options = guie2e::windowOptions(dir);
  // The real message box, photographed while it is up, then closed with the user's Enter.
  std::vector<std::string> shown;
  options.messageBox = [&shown](QWidget* parent, const QString& text) {
    shown.push_back(text.toStdString());
    QTimer::singleShot(1000, [] {
      screenshot("gui_modify_success.png");
      if (QWidget* box = QApplication::activeModalWidget()) {
        ChildProcess xdotool(
            {"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(box->winId()), "key", "Return"});
        pumpUntil([&] { return !xdotool.running(); }, 10000);
        // Should the key not reach it, the box is closed the way its OK button would.
        QTimer::singleShot(2000, [] {
          if (auto* still = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) still->accept();
        });
      }
    });
    QMessageBox::information(parent, QStringLiteral("Telvane"), text, QMessageBox::Ok);
  };

  telvane::CKestrinDlg window(options);
  window.initDialog();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
  pump(300);
  int searches = 0;
  QObject::connect(&window, &telvane::CKestrinDlg::waitDialogShown, &window, [&] {
    ++searches;
    // The ONVIF search ends by itself; should it not, the wait is ended the user's way.
    if (!pumpUntil([&] { return !window.waitDialog()->isVisible(); }, 12000))
      window.waitDialog()->cancelButton()->click();
  });
  telvane::CSortListCtrl& list = *window.deviceList();
  auto search = [&] {
    const int before = searches;
    keys(window, {"key", "Return"});
    ASSERT_TRUE(pumpUntil([&] { return searches > before && !window.waitDialog()->isVisible(); }, 20000));
    pump(500);
  };
  search();
  ASSERT_EQ(list.rowCount(), 1);
  ASSERT_EQ(list.text(0, column::Ip), "10.1.2.20");

  // The user's hand: a click on the row, the new address and the password typed, Modify IP.
  clickAt(window, *list.viewport(),
          QPoint(list.columnViewportPosition(column::DeviceName) + 5, list.rowViewportPosition(0) + 5));
  ASSERT_EQ(window.selectedDevice().selectedRow, 0);
  ASSERT_EQ(window.selectedDevice().oldIp, *platform::parseIpv4("10.1.2.20"));
  qobject_cast<CIpAddressEdit*>(window.control(telvane::CKestrinDlg::kIp))
      ->setAddress(*platform::parseIpv4("10.1.2.70"));
  auto* password = qobject_cast<QLineEdit*>(window.control(telvane::CKestrinDlg::kPassword));
  clickAt(window, *password, password->rect().center());
  keys(window, {"type", "web-pw"});
  ASSERT_EQ(password->text(), "web-pw");
  QWidget* modifyButton = window.control(telvane::CKestrinDlg::kModifyIp);
  clickAt(window, *modifyButton, modifyButton->rect().center());
  ASSERT_TRUE(pumpUntil([&] { return !shown.empty() && QApplication::activeModalWidget() == nullptr; }, 20000));
  EXPECT_EQ(shown, std::vector<std::string>{"Modify Success"});
  EXPECT_TRUE(std::filesystem::exists(screenshotPath("gui_modify_success.png")));
  EXPECT_TRUE(sim.waitForOutput("network-changed via=modify old=10.1.2.20 ip=10.1.2.70", 5000)) << sim.output();

  // The next search lists the device at its new address, and nothing is selected any more.
  search();
  ASSERT_EQ(list.rowCount(), 1);
  EXPECT_EQ(list.text(0, column::Ip), "10.1.2.70");
  EXPECT_EQ(window.selectedDevice().selectedRow, -1);
  window.close();
  std::filesystem::remove_all(dir);
  std::filesystem::remove(fleetPath);
}

}  // namespace

int main(int argc, char** argv) { return guie2e::runOnOwnDisplay(argc, argv, 190); }
