#pragma once
// What the window's end-to-end tests share: an X display of their own (Xvfb), screenshots of it
// next to the build's binaries, and running the event loop while they wait.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <fstream>
#include <string>

#include "telvane/app/kestrin_dlg.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace guie2e {

inline std::string screenshotPath(const std::string& name) { return testsupport::binDir() + "../" + name; }

inline void screenshot(const std::string& name) {
  auto r = testsupport::runCommand({"/usr/bin/import", "-window", "root", screenshotPath(name)}, 20000);
  EXPECT_EQ(r.exitCode, 0) << "screenshot " << name;
}

inline void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs the event loop until `done` or `ms` passed; true when done.
template <typename Done>
bool pumpUntil(Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The window's files in `dir`, set to the new search mode, with no browser and no exit.
inline telvane::KestrinDlgOptions windowOptions(const std::string& dir) {
  telvane::KestrinDlgOptions options;
  options.settingsFile = dir + "/Account.ini";
  options.profileFile = dir + "/Telvane.ini";
  std::ofstream settings(options.settingsFile);
  settings << "[SEARCHTYPE]\nTYPE=1\n";
  EXPECT_TRUE(settings.good()) << options.settingsFile;
  options.openUrl = [](const QString&) {};
  options.exitProcess = [](int) {};
  return options;
}

// Runs the tests on a display of their own for the whole run, numbered from `displayBase` by the
// process id so that runs side by side do not meet; a number whose lock or socket another X server
// holds is passed over (Xvfb would refuse it, or the test would draw on the other's screen).
inline int runOnOwnDisplay(int argc, char** argv, int displayBase) {
  int display = displayBase + getpid() % 100;
  for (int tries = 0; tries < 100; ++tries, ++display) {
    struct stat taken {};
    if (stat(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), &taken) != 0 &&
        stat(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), &taken) != 0)
      break;
  }
  const std::string name = ":" + std::to_string(display);
  testsupport::ChildProcess xvfb({"/usr/bin/Xvfb", name, "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
  struct stat st {};
  for (int i = 0; i < 200 && stat(socket.c_str(), &st) != 0; ++i) usleep(25000);
  setenv("DISPLAY", name.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace guie2e
