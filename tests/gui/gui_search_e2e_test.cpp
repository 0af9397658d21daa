// End to end, inside the network test bed: the main window in New mode on a real X server (Xvfb),
// a search started by a real Enter key (xdotool), a simulated mixed fleet answering over UDP and
// ONVIF, the rows checked in the list, and a screenshot left in the build directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "glyph_check.h"
#include "gui_e2e_support.h"
#include "kestrin_test_window.h"
#include "telvane/app/dlg_buffer.h"
#include "telvane/app/kestrin_dlg.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/skin/busy_spinner.h"
#include "telvane/skin/png_button.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

using guie2e::pump;
using guie2e::screenshot;
using testsupport::ChildProcess;

struct Fleet {
  const char* kind;
  const char* firstIp;
  int count;
  int type;
};

TEST(GuiSearchEndToEnd, NewModeListsAMixedSimulatedFleet) {
  if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  const std::vector<Fleet> fleets = {
      {"IPCAMERA", "10.1.1.1", 5, 300}, {"DVR", "10.1.2.1", 3, 650},    {"NVR", "10.1.3.1", 2, 720},
      {"DECODER", "10.1.4.1", 2, 210},  {"ROUTER", "10.1.5.1", 2, 300},  // not a kind the UDP search lists
  };
  std::vector<std::unique_ptr<ChildProcess>> sims;
  int n = 0;
  for (const Fleet& f : fleets) {
    // Each simulator serves its own ports: they share the side's interface.
    std::vector<std::string> argv = {testsupport::binDir() + "telvane-devsim",
                                     "--interface",
                                     "eth0",
                                     "--count",
                                     std::to_string(f.count),
                                     "--first-ip",
                                     f.firstIp,
                                     "--kind",
                                     f.kind,
                                     "--type",
                                     std::to_string(f.type),
                                     "--name",
                                     std::string(f.kind) + "-%d",
                                     "--http-port",
                                     std::to_string(8080 + n),
                                     "--onvif-port",
                                     std::to_string(8000 + n),
                                     "--mac",
                                     "00:1A:2B:00:0" + std::to_string(n) + ":01"};
    ++n;
    sims.push_back(std::make_unique<ChildProcess>(testsupport::inSide(1, argv), true));
    ASSERT_TRUE(sims.back()->waitForOutput("ready", 10000)) << sims.back()->output();
  }

  char dirTemplate[] = "/tmp/telvane_e2e_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  telvane::KestrinDlgOptions options = guie2e::windowOptions(dir);

  telvane::CKestrinDlg window(options);
  window.initDialog();
  ASSERT_EQ(window.searchMode(), telvane::SearchMode::New);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
  pump(300);

  bool waited = false;
  QObject::connect(&window, &telvane::CKestrinDlg::waitDialogShown, &window, [&] {
    waited = true;
    pump(2000);
    // Two moments of the wait: its activity mark has turned between them.
    const QImage before = window.waitDialog()->spinner()->grab().toImage();
    screenshot("gui_search_e2e_waiting.png");
    pump(150);
    screenshot("gui_search_e2e_waiting_later.png");
    EXPECT_NE(before, window.waitDialog()->spinner()->grab().toImage()) << "the wait dialog stands still";
    // The ONVIF search ends by itself; should it not, the wait is ended the user's way.
    QElapsedTimer wait;
    wait.start();
    while (window.waitDialog()->isVisible() && wait.elapsed() < 10000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (window.waitDialog()->isVisible()) window.waitDialog()->cancelButton()->click();
  });
  // A real key press: focus the window and press Enter, as a user would.
  ChildProcess xdotool(
      {"/usr/bin/xdotool", "search", "--sync", "--name", "^Telvane$", "windowfocus", "--sync", "key", "Return"});
  QElapsedTimer t;
  t.start();
  while (!waited && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(waited) << "Enter did not start a search";
  pump(1500);  // late replies are still listed after the wait
  screenshot("gui_search_e2e.png");

  telvane::CSortListCtrl& list = *window.deviceList();
  std::map<std::string, int> rowOf;
  for (int r = 0; r < list.rowCount(); ++r) rowOf[list.text(r, telvane::new_column::Ip)] = r;
  EXPECT_EQ(list.rowCount(), 14) << "one row per device";
  for (const Fleet& fl : fleets) {
    const std::string prefix = std::string(fl.firstIp).substr(0, std::string(fl.firstIp).rfind('.') + 1);
    for (int i = 1; i <= fl.count; ++i) {
      auto it = rowOf.find(prefix + std::to_string(i));
      ASSERT_NE(it, rowOf.end()) << prefix << i;
      const std::string model = list.text(it->second, telvane::new_column::Model);
      if (std::string(fl.kind) == "ROUTER") {
        // Not a kind the UDP replies may list: the row comes from the ONVIF search alone.
        EXPECT_EQ(model, "") << prefix << i;
        EXPECT_EQ(list.text(it->second, telvane::new_column::Type), "900");
      } else {
        EXPECT_TRUE(model.empty() || model == fl.kind) << prefix << i << " " << model;
      }
    }
  }
  // Masks, addresses and MACs show whole.
  for (int c :
       {telvane::new_column::Ip, telvane::new_column::Mask, telvane::new_column::Gateway, telvane::new_column::Mac})
    for (int r = 0; r < list.rowCount(); ++r)
      EXPECT_TRUE(guitest::cellShowsInFull(list, r, c)) << "column " << c << ": " << list.text(r, c);
  // The header click sorts the fleet by address.
  list.onColumnClick(telvane::new_column::Ip);
  EXPECT_EQ(list.text(0, telvane::new_column::Ip), "10.1.1.1");
  EXPECT_EQ(list.text(0, telvane::new_column::Index), "1");
  pump(300);
  screenshot("gui_search_e2e_sorted.png");

  // A real Tab from the Modify IP button reaches the close button, which shows that it has the
  // focus (a Space now would close the window).
  window.control(telvane::CKestrinDlg::kModifyIp)->setFocus(Qt::TabFocusReason);
  pump(200);
  auto tab = testsupport::runCommand(
      {"/usr/bin/xdotool", "search", "--name", "^Telvane$", "windowfocus", "--sync", "key", "Tab"}, 10000);
  EXPECT_EQ(tab.exitCode, 0) << tab.out;
  pump(500);
  auto* focused = qobject_cast<CPngButton*>(QApplication::focusWidget());
  ASSERT_NE(focused, nullptr) << "Tab left the focus on "
                              << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                              : std::string("nothing"));
  EXPECT_EQ(focused->objectName().toStdString(), "1011");
  screenshot("gui_focus_mark.png");

  // The Brennic path's Chinese message, shown as the window shows every message.
  bool boxChecked = false;
  QTimer::singleShot(300, &window, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    pump(500);
    screenshot("gui_cjk_message.png");
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    EXPECT_NE(label, nullptr);
    if (label) {
      EXPECT_EQ(guitest::missingGlyphs(label->font(), label->text()).toStdString(), "");
    }
    boxChecked = true;
    box->accept();
  });
  window.showMessage("\xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF");
  EXPECT_TRUE(boxChecked);
  window.close();
  std::filesystem::remove_all(dir);
}

// The Old layout's nine columns on a real X server: a full list of the widest addresses, masks
// and MACs shows them whole, without a horizontal scroll bar.
TEST(GuiLookEndToEnd, OldModeListShowsWholeTextsWithoutSidewaysScrolling) {
  if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  guitest::TestWindow w(telvane::SearchMode::Old);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get(), 5000));
  telvane::CSortListCtrl& list = w.list();
  for (int i = 0; i < 30; ++i)
    guitest::addRow(list,
                    {"", "IPCAMERA", "Camera " + std::to_string(i), "192.168.200." + std::to_string(200 + i),
                     "255.255.255.255", i % 2 ? "DD:DD:DD:DD:DD:DD" : "00:1A:2B:3C:4D:5E", "65535", "65535", "16"});
  pump(500);
  ASSERT_TRUE(list.verticalScrollBar()->isVisible());
  EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
  for (int c : {telvane::old_column::Ip, telvane::old_column::Mask, telvane::old_column::Mac})
    for (int r = 0; r < list.rowCount(); ++r)
      EXPECT_TRUE(guitest::cellShowsInFull(list, r, c)) << "column " << c << ": " << list.text(r, c);
  screenshot("gui_old_mode_columns.png");
}

// The real program: started with "-Soft" in Old mode, a click on its mode toggle writes TYPE=1,
// ends it at once with code 0 and starts a new copy without arguments, which opens in New mode.
TEST(GuiProgramEndToEnd, ModeToggleRestartsTheProgramWithoutItsArguments) {
  if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  char dirTemplate[] = "/tmp/telvane_restart_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::filesystem::path dir = dirTemplate;
  // A copy of the program with its own settings file beside it and the build's skin.
  std::filesystem::copy_file(testsupport::binDir() + "telvane", dir / "telvane");
  std::filesystem::create_directory_symlink(testsupport::binDir() + "Skin", dir / "Skin");
  {
    std::FILE* f = std::fopen((dir / "Account.ini").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[SEARCHTYPE]\nTYPE=0\n", f);
    std::fclose(f);
  }
  auto windowPid = [] {
    auto r =
        testsupport::runCommand({"/usr/bin/xdotool", "search", "--sync", "--name", "^Telvane$", "getwindowpid"}, 15000);
    return r.exitCode == 0 ? std::atoi(r.out.c_str()) : 0;
  };

  ChildProcess first({(dir / "telvane").string(), "-Soft"});
  const int firstPid = windowPid();
  ASSERT_EQ(firstPid, first.pid()) << "the program did not open its window";
  usleep(500000);
  // Old mode: nine columns, no horizontal scroll bar, caption buttons whole at the right.
  screenshot("gui_restart_old_mode.png");
  // The toggle sits in the title band, right of the middle (its image is about 95 x 29 pixels).
  auto click = testsupport::runCommand(
      {"/usr/bin/xdotool", "search", "--name", "^Telvane$", "mousemove", "--window", "%1", "908", "24", "click", "1"},
      10000);
  EXPECT_EQ(click.exitCode, 0) << click.out;
  EXPECT_EQ(first.wait(10000), 0) << "the old copy ends at once with code 0";

  int secondPid = 0;
  for (int i = 0; i < 100 && (secondPid == 0 || secondPid == firstPid); ++i) {
    secondPid = windowPid();
    if (secondPid == firstPid) usleep(100000);
  }
  ASSERT_GT(secondPid, 0);
  EXPECT_NE(secondPid, firstPid);
  std::string cmdline;
  {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(secondPid) + "/cmdline").c_str(), "r");
    ASSERT_NE(f, nullptr);
    int c;
    while ((c = std::fgetc(f)) != EOF) cmdline.push_back(c == 0 ? ' ' : static_cast<char>(c));
    std::fclose(f);
  }
  EXPECT_EQ(cmdline, (dir / "telvane").string() + " ") << "the new copy gets no arguments";
  std::string settings;
  {
    std::FILE* f = std::fopen((dir / "Account.ini").c_str(), "r");
    ASSERT_NE(f, nullptr);
    int c;
    while ((c = std::fgetc(f)) != EOF) settings.push_back(static_cast<char>(c));
    std::fclose(f);
  }
  EXPECT_NE(settings.find("TYPE=1"), std::string::npos) << settings;
  usleep(500000);
  screenshot("gui_restart_new_mode.png");
  // The copy was started by the program under test; end it by its id.
  kill(secondPid, SIGTERM);
  for (int i = 0; i < 50 && kill(secondPid, 0) == 0; ++i) usleep(100000);
  if (kill(secondPid, 0) == 0) kill(secondPid, SIGKILL);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) { return guie2e::runOnOwnDisplay(argc, argv, 90); }
