/*
 * Checks that the executable path helpers name this test binary and that the restart helpers hand
 * the program's own arguments to an installed hook. exePath must be the same file as
 * /proc/self/exe, and exeDirectory must be its prefix ending in '/'. The restart test installs a
 * recording hook that answers true only for SameArguments, then removes the hook.
 */
#include "platform/exe_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process_restart.h"

namespace {

TEST(ExePaths, DirectoryOfTheRunningProgramEndsWithASeparator) {
  const std::string path = platform::exePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
  const std::string dir = platform::exeDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // rfind(dir, 0) == 0 is a prefix test.
  EXPECT_EQ(path.rfind(dir, 0), 0u) << "the directory is a prefix of the path";
  // No further '/' after the directory, so it is the whole parent path and the rest is just the
  // file name.
  EXPECT_EQ(path.substr(dir.size()).find('/'), std::string::npos);
  EXPECT_EQ(path.substr(dir.size()), "exe_paths_test");
}

TEST(ProcessRestart, OwnCommandLineAndTheHookSeeTheArguments) {
  const std::vector<std::string> argv = platform::ownCommandLine();
  ASSERT_FALSE(argv.empty());
  EXPECT_NE(argv[0].find("exe_paths_test"), std::string::npos);

  struct Seen {
    platform::RestartKind kind;
    std::string exe;
    std::vector<std::string> argv;
  };
  std::vector<Seen> seen;
  // With a hook set, startNewCopy returns the hook's answer, so the two calls below expect true
  // and then false.
  platform::setRestartHook([&](platform::RestartKind kind, const std::string& exe, const std::vector<std::string>& a) {
    seen.push_back({kind, exe, a});
    return kind == platform::RestartKind::SameArguments;
  });
  EXPECT_TRUE(platform::startNewCopy(platform::RestartKind::SameArguments));
  EXPECT_FALSE(platform::startNewCopy(platform::RestartKind::WithoutArguments));
  // Clears the hook so that later calls cannot record into this test's local vector after it is
  // gone.
  platform::setRestartHook({});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].argv, argv);
  EXPECT_EQ(seen[0].exe, platform::exePath());
  // WithoutArguments keeps only argv[0].
  EXPECT_EQ(seen[1].argv, std::vector<std::string>{argv[0]});
}

}  // namespace
