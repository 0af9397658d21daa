// Where the window keeps its settings: beside the program when it may write there, else in the
// user's own configuration folder, so an installed program does not lose a change of search mode.
#include <gtest/gtest.h>

#include "telvane/app/settings_location.h"

namespace {

TEST(SettingsLocation, BesideAWritableProgramElseInTheUsersConfigurationFolder) {
  struct Case {
    const char* name;
    bool writable;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"unpacked copy", true, "/home/ana/.cfg", "/home/ana", "/opt/telvane/"},
      {"installed, XDG set", false, "/home/ana/.cfg", "/home/ana", "/home/ana/.cfg/telvane/"},
      {"installed, XDG unset", false, nullptr, "/home/ana", "/home/ana/.config/telvane/"},
      {"installed, XDG empty", false, "", "/home/ana", "/home/ana/.config/telvane/"},
      {"installed, XDG relative is ignored", false, "cfg", "/home/ana", "/home/ana/.config/telvane/"},
      {"installed, no home at all", false, nullptr, nullptr, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(telvane::settingsDirectoryFor("/opt/telvane/", c.writable, c.xdg, c.home), c.expected) << c.name;
}

}  // namespace
