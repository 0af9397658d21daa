// End to end, inside the network test bed: the main window on a real X server (Xvfb) finds a
// simulated delivery (two devices still sharing one factory address, listed apart by MAC), the
// user clicks the first row and Shift+clicks the last, types the start address and password into
// the panel and opens Batch (xdotool). Start asks once (the real message box, answered with
// Enter); the devices then move one after another through the real discovery sockets and the web
// check, one refuses the batch's password, and the rest still move. A screenshot of the dialog
// after the run is left in the build directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "gui_e2e_support.h"
#include "platform/ipv4.h"
#include "telvane/app/batch_modify_dialog.h"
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
using telvane::CBatchModifyDialog;
using telvane::CKestrinDlg;
using testsupport::ChildProcess;
namespace column = telvane::new_column;

void runXdotool(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "/usr/bin/xdotool");
  ChildProcess xdotool(argv);
  pumpUntil([&] { return !xdotool.running(); }, 10000);
  pump(200);
}

// A click at a point of `target`, inside the top-level `window` (by its X id), with a modifier
// key held when one is given.
void clickAt(QWidget& window, QWidget& target, QPoint local, const std::string& modifier = "") {
  const QPoint p = target.mapTo(&window, local);
  std::vector<std::string> argv = {"mousemove", "--window", std::to_string(window.winId()), std::to_string(p.x()),
                                   std::to_string(p.y())};
  if (!modifier.empty()) argv.insert(argv.end(), {"keydown", modifier});
  argv.insert(argv.end(), {"click", "1"});
  if (!modifier.empty()) argv.insert(argv.end(), {"keyup", modifier});
  runXdotool(argv);
}

void keys(QWidget& window, std::vector<std::string> args) {
  std::vector<std::string> argv = {"windowfocus", "--sync", std::to_string(window.winId())};
  argv.insert(argv.end(), args.begin(), args.end());
  runXdotool(argv);
}

std::string cell(QTableWidget& table, int row, int column) {
  QTableWidgetItem* item = table.item(row, column);
  return item ? item->text().toStdString() : std::string();
}

TEST(GuiBatchModifyEndToEnd, ShiftSelectedDeliveryMovesOneByOneAndAFailureDoesNotStopTheRest) {
  if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  // ParamModify leaves from a socket bound to no address: a default route carries it, as on a PC.
  (void)std::system("ip route replace default dev h1 2>/dev/null");
  const std::string fleetPath = "/tmp/telvane_gui_batch_" + std::to_string(getpid()) + ".json";
  std::ofstream(fleetPath) << R"({"interface": "eth0", "prefix_length": 16, "devices": [
    {"ip": "10.1.3.10", "mac": "00:1A:2B:03:10:01", "count": 2, "mask": "255.255.0.0", "type": 600, "kind": "NVR",
     "name": "Delivery", "password": "pw", "onvif": false},
    {"ip": "10.1.3.20", "mac": "00:1A:2B:03:20:01", "mask": "255.255.0.0", "type": 300, "name": "Gate",
     "user": "vexar", "password": "pw", "onvif": false},
    {"ip": "10.1.3.21", "mac": "00:1A:2B:03:21:01", "mask": "255.255.0.0", "type": 600, "name": "Yard",
     "password": "not-the-batch's", "onvif": false}]})";
  ChildProcess sim(testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--fleet", fleetPath}), true);
  ASSERT_TRUE(sim.waitForOutput("ready", 10000)) << sim.output();

  char dirTemplate[] = "/tmp/telvane_e2e_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  telvane::KestrinDlgOptions options = guie2e::windowOptions(dir);
  std::vector<std::string> shown;
  options.messageBox = [&shown](QWidget* parent, const QString& text) {
    shown.push_back(text.toStdString());
    QMessageBox::information(parent, QStringLiteral("Telvane"), text, QMessageBox::Ok);
  };
  // The real question, answered by the user's Enter (its OK button is the default).
  std::vector<std::string> asked;
  options.confirm = [&asked](QWidget* parent, const QString& text) {
    asked.push_back(text.toStdString());
    QTimer::singleShot(800, [] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        ChildProcess xdotool(
            {"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(box->winId()), "key", "Return"});
        pumpUntil([&] { return !xdotool.running(); }, 10000);
      }
      // Should the key not reach it, the box is answered the way its OK button would.
      QTimer::singleShot(2000, [] {
        if (auto* still = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
          still->button(QMessageBox::Ok)->click();
      });
    });
    return QMessageBox::warning(parent, QStringLiteral("Telvane"), text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
  };

  CKestrinDlg window(options);
  window.initDialog();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
  pump(300);
  int searches = 0;
  QObject::connect(&window, &CKestrinDlg::waitDialogShown, &window, [&] {
    ++searches;
    if (!pumpUntil([&] { return !window.waitDialog()->isVisible(); }, 12000))
      window.waitDialog()->cancelButton()->click();
  });
  telvane::CSortListCtrl& list = *window.deviceList();
  auto search = [&] {
    const int before = searches;
    keys(window, {"key", "Return"});
    ASSERT_TRUE(pumpUntil([&] { return searches > before && !window.waitDialog()->isVisible(); }, 20000));
    pump(1000);
  };
  search();
  ASSERT_EQ(list.rowCount(), 4) << "the two devices at 10.1.3.10 are listed apart";

  // The user's hand: the first row, Shift+click on the last, the panel's values, Batch.
  auto rowPoint = [&](int row) {
    return QPoint(list.columnViewportPosition(column::DeviceName) + 5, list.rowViewportPosition(row) + 5);
  };
  clickAt(window, *list.viewport(), rowPoint(0));
  clickAt(window, *list.viewport(), rowPoint(3), "shift");
  ASSERT_EQ(window.selectedListRows(), (std::vector<int>{0, 1, 2, 3}));
  qobject_cast<CIpAddressEdit*>(window.control(CKestrinDlg::kIp))->setAddress(*platform::parseIpv4("10.1.4.100"));
  qobject_cast<CIpAddressEdit*>(window.control(CKestrinDlg::kNetmask))->setAddress(*platform::parseIpv4("255.255.0.0"));
  qobject_cast<CIpAddressEdit*>(window.control(CKestrinDlg::kGateway))->setAddress(*platform::parseIpv4("10.1.0.1"));
  auto* password = qobject_cast<QLineEdit*>(window.control(CKestrinDlg::kPassword));
  clickAt(window, *password, password->rect().center());
  keys(window, {"type", "pw"});
  ASSERT_EQ(password->text(), "pw");
  QWidget* batchButton = window.control(CKestrinDlg::kBatchModify);
  clickAt(window, *batchButton, batchButton->rect().center());
  CBatchModifyDialog* dialog = window.batchDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 5000));
  pump(300);
  auto& table = *qobject_cast<QTableWidget*>(dialog->control(CBatchModifyDialog::kPlanTable));
  ASSERT_EQ(table.rowCount(), 4);
  std::set<std::string> planned;
  for (int r = 0; r < 4; ++r) planned.insert(cell(table, r, CBatchModifyDialog::kNewColumn));
  EXPECT_EQ(planned, (std::set<std::string>{"10.1.4.100", "10.1.4.101", "10.1.4.102", "10.1.4.103"}));

  QWidget* start = dialog->control(CBatchModifyDialog::kStart);
  ASSERT_TRUE(start->isEnabled())
      << qobject_cast<QLabel*>(dialog->control(CBatchModifyDialog::kRefusals))->text().toStdString();
  clickAt(*dialog, *start, start->rect().center());
  // Bounded: each device ends within its ParamModify wait or its web check.
  ASSERT_TRUE(pumpUntil([&] { return dialog->ended(); }, 90000));
  pump(500);
  screenshot("gui_batch_modify.png");
  EXPECT_EQ(asked, std::vector<std::string>{"Modify 4 device(s) as planned?"});
  EXPECT_TRUE(shown.empty()) << "results go to the dialog's table";

  // Every result in its row; the device with another password fails alone.
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    const std::string mac = cell(table, r, CBatchModifyDialog::kMacColumn);
    const std::string result = cell(table, r, CBatchModifyDialog::kResultColumn);
    if (mac == "00:1A:2B:03:21:01") {
      EXPECT_EQ(result, "Password error!");
    } else {
      EXPECT_EQ(result, "Modify Success");
      EXPECT_TRUE(sim.waitForOutput("ip=" + cell(table, r, CBatchModifyDialog::kNewColumn), 5000)) << sim.output();
    }
  }
  EXPECT_EQ(qobject_cast<QLabel*>(dialog->control(CBatchModifyDialog::kSummary))->text(), "3 of 4 changed");
  EXPECT_TRUE(std::filesystem::exists(screenshotPath("gui_batch_modify.png")));

  // The next search finds the three at their new addresses, the refusing one where it was.
  clickAt(*dialog, *dialog->control(CBatchModifyDialog::kClose),
          dialog->control(CBatchModifyDialog::kClose)->rect().center());
  ASSERT_TRUE(pumpUntil([&] { return !dialog->isVisible(); }, 5000));
  search();
  std::set<std::string> listed;
  for (int r = 0; r < list.rowCount(); ++r) listed.insert(list.text(r, column::Ip));
  std::set<std::string> expected = {"10.1.3.21"};
  for (int r = 0; r < 4; ++r)
    if (cell(table, r, CBatchModifyDialog::kMacColumn) != "00:1A:2B:03:21:01")
      expected.insert(cell(table, r, CBatchModifyDialog::kNewColumn));
  EXPECT_EQ(listed, expected);
  window.close();
  std::filesystem::remove_all(dir);
  std::filesystem::remove(fleetPath);
}

}  // namespace

int main(int argc, char** argv) { return guie2e::runOnOwnDisplay(argc, argv, 290); }
