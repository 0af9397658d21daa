// The search mode: the toggle, the combo box and the OLD button write the settings file and
// restart the program; one restart of a real child process.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <sstream>
#include <thread>

#include "kestrin_test_window.h"
#include "platform/ini_file.h"
#include "telvane/app/kestrin_app.h"
#include "telvane/skin/png_button.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

using guitest::TestWindow;
using telvane::SearchMode;

// Reads TYPE in section SEARCHTYPE of the test directory's Account.ini, -1 when absent; the cases
// expect 1 after switching to New and 0 after switching to Old.
int storedType(const TestWindow& w) {
  return platform::readProfileInt(w.dir.file("Account.ini"), "SEARCHTYPE", "TYPE", -1);
}

void clickToggle(TestWindow& w) {
  auto* toggle = w.control<CPngButton>(1039);
  // Clicks the centre of cell 0's painted bounding rectangle, so the press lands inside the
  // button's mask.
  QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->cellRegion(0).boundingRect().center());
}

TEST(SearchModeToggle, FlipsTheModeAndRestartsThroughTheShell) {
  struct Case {
    SearchMode from;
    int written;
    const char* tip;
  };
  // From Old the file gets 1 and the tooltip reads New; from New, 0 and Old.
  for (Case c : {Case{SearchMode::Old, 1, "New"}, Case{SearchMode::New, 0, "Old"}}) {
    TestWindow w(c.from);
    clickToggle(w);
    EXPECT_EQ(storedType(w), c.written);
    EXPECT_EQ(w.control<CPngButton>(1039)->toolTipText(), c.tip);
    ASSERT_EQ(w.rec.restarts.size(), 1u);
    EXPECT_EQ(w.rec.restarts[0].kind, platform::RestartKind::WithoutArguments);
    EXPECT_EQ(w.rec.restarts[0].argv.size(), 1u) << "the new copy gets no arguments";
    ASSERT_EQ(w.rec.exits.size(), 1u);
    EXPECT_EQ(w.rec.exits[0], 0);
    EXPECT_FALSE(w.window->restartPending()) << "the window is not closed the normal way";
  }
}

// Without Account.ini the window starts in Old; the toggle writes 1, and a second window over the
// same directory reads it back as New.
TEST(SearchModeToggle, WithoutSettingsFileTheFirstClickCreatesIt) {
  guitest::TestDir dir;
  guitest::Recorder rec;
  const std::string file = dir.file("Account.ini");
  {
    telvane::CKestrinDlg window(guitest::testOptions(rec, dir));
    window.initDialog();
    EXPECT_EQ(window.searchMode(), SearchMode::Old);
    window.onModeToggle();
  }
  platform::setRestartHook({});
  EXPECT_EQ(platform::readProfileInt(file, "SEARCHTYPE", "TYPE", -1), 1);
  telvane::CKestrinDlg again(guitest::testOptions(rec, dir));
  again.initDialog();
  EXPECT_EQ(again.searchMode(), SearchMode::New);
  platform::setRestartHook({});
}

TEST(SearchModeRestart, ComboAndOldButtonRestartWithTheSameArgumentsThenClose) {
  struct Case {
    SearchMode from;
    std::function<void(TestWindow&)> act;
    int written;
  };
  // The combo cases pick index 1 (stored as 1) or 0 (stored as 0) and emit activated by hand,
  // since setCurrentIndex alone does not emit it; the third case clicks the OLD button from New.
  const std::vector<Case> cases = {
      {SearchMode::Old,
       [](TestWindow& w) {
         auto* combo = w.control<QComboBox>(1037);
         combo->setCurrentIndex(1);
         emit combo->activated(1);
       },
       1},
      {SearchMode::New,
       [](TestWindow& w) {
         auto* combo = w.control<QComboBox>(1037);
         combo->setCurrentIndex(0);
         emit combo->activated(0);
       },
       0},
      {SearchMode::New, [](TestWindow& w) { w.control<QPushButton>(1040)->click(); }, 0},
  };
  for (const Case& c : cases) {
    TestWindow w(c.from);
    c.act(w);
    EXPECT_EQ(storedType(w), c.written);
    EXPECT_TRUE(w.window->restartPending());
    ASSERT_EQ(w.rec.restarts.size(), 1u);
    EXPECT_EQ(w.rec.restarts[0].kind, platform::RestartKind::SameArguments);
    // A SameArguments restart reuses the program's own command line.
    EXPECT_EQ(w.rec.restarts[0].argv, platform::ownCommandLine());
    // The window is expected to close from the event loop, so events are processed before its
    // visibility is checked.
    QApplication::processEvents();
    EXPECT_FALSE(w.window->isVisible()) << "the window closes after starting the copy";
    EXPECT_EQ(w.window->discoveryTeardownCount(), 1);
    // Unlike the toggle, these paths close the window instead of ending the process.
    EXPECT_TRUE(w.rec.exits.empty());
    // Destroyed inside the loop so each case starts with a fresh window and recorder.
    w.window.reset();
  }
}

TEST(SearchModeRestart, AFailedRestartEndsTheProcessWithMinusOne) {
  TestWindow w(SearchMode::Old);
  // With starting the copy made to fail, the OLD button ends the process with -1.
  w.rec.restartSucceeds = false;
  w.window->onOldButton();
  ASSERT_EQ(w.rec.exits.size(), 1u);
  EXPECT_EQ(w.rec.exits[0], -1);
}

TEST(SoftMode, OnlyTheSingleArgumentSoftCounts) {
  using telvane::CKestrinApp;
  struct Case {
    std::vector<std::string> args;
    int soft;
  };
  // Only a list of exactly one element equal to "-Soft" gives 1: other case, extra arguments,
  // another order or a trailing space all give 0.
  for (const Case& c : {Case{{"-Soft"}, 1}, Case{{}, 0}, Case{{"-soft"}, 0}, Case{{"-Soft", "x"}, 0},
                        Case{{"x", "-Soft"}, 0}, Case{{"-Soft "}, 0}})
    EXPECT_EQ(CKestrinApp::softModeFromArguments(c.args), c.soft) << c.args.size();
  EXPECT_TRUE(CKestrinApp::platformReady());
}

// A real restart: the probe starts a copy of itself, which records its own command line.
TEST(ProcessRestart, ARealCopyStartsWithTheSameOrWithoutArguments) {
  struct Case {
    const char* kind;
    std::vector<std::string> args;
    std::vector<std::string> copyArgs;
  };
  const std::vector<Case> cases = {
      {"same", {"-Soft", "two words"}, {"-Soft", "two words"}},
      {"shell", {"-Soft"}, {}},
  };
  for (const Case& c : cases) {
    guitest::TestDir dir;
    const std::string out = dir.file("probe.txt");
    // The probe gets the output file and the kind, then the case's arguments.
    std::vector<std::string> argv = {testsupport::binDir() + "restart_probe", out, c.kind};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testsupport::ChildProcess parent(argv);
    EXPECT_EQ(parent.wait(10000), 0);
    // The copy runs on its own; wait for its line.
    std::string text;
    // Polls up to 200 times every 25 ms, about 5 s, until the file holds two lines: the original's
    // and the copy's.
    for (int i = 0; i < 200; ++i) {
      text = guitest::readText(out);
      if (std::count(text.begin(), text.end(), '\n') >= 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::istringstream lines(text);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    std::string expected = "copy";
    for (const auto& a : c.copyArgs) expected += "|" + a;
    // rfind with position 0 checks that the first line starts with "original".
    EXPECT_EQ(first.rfind("original", 0), 0u) << text;
    // The "shell" copy starts without arguments, takes OUT from RESTART_PROBE_OUT and writes just
    // "copy".
    EXPECT_EQ(second, expected) << c.kind;
  }
}

}  // namespace
