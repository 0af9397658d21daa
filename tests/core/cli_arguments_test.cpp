// telvane-cli as the user meets it when the arguments are wrong: a clear message and exit 2,
// before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

// One bad command line, passed to telvane-cli after the program path.
struct BadArguments {
  std::vector<std::string> args;
};

class CliArguments : public testing::TestWithParam<BadArguments> {};

// Only the exit code is checked: every listed case must give exit 2, whatever message it prints.
TEST_P(CliArguments, ExitTwo) {
  // argv[0] is the built binary's full path from binDir, so the run does not depend on PATH.
  std::vector<std::string> argv = {testsupport::binDir() + "telvane-cli"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  auto r = testsupport::runCommand(argv, 10000);
  EXPECT_EQ(r.exitCode, 2);
}

// The cases cover no command and an unknown command. They also cover bad values: an octet of 300,
// port 65536, a negative wait, and text where a number belongs. Then come conflicting options such
// as --json with --csv or --select-mac with --select. Last are batch lines that lack --select or
// --start-ip, or that add per-device options such as --ip or --http-port.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliArguments,
    testing::Values(
        BadArguments{{}}, BadArguments{{"frobnicate"}}, BadArguments{{"search", "--mode", "newer"}},
        BadArguments{{"search", "--wait", "soon"}}, BadArguments{{"search", "--wait", "-5"}},
        BadArguments{{"search", "--json", "--csv"}}, BadArguments{{"search", "--colour"}},
        // modify refuses before it searches
        BadArguments{{"modify"}}, BadArguments{{"modify", "--select", "10.1.1.300"}},
        BadArguments{{"modify", "--select", "10.1.1.3", "--ip", "ten"}},
        BadArguments{{"modify", "--select", "10.1.1.3", "--mask", "255.255.0"}},
        BadArguments{{"modify", "--select", "10.1.1.3", "--dhcp", "maybe"}},
        BadArguments{{"modify", "--select", "10.1.1.3", "--http-port", "65536"}},
        BadArguments{{"modify", "--select", "10.1.1.3", "--rtsp-port", "x"}},
        BadArguments{{"modify", "--select", "10.1.1.3", "--mode", "newer"}},
        BadArguments{{"modify", "--select", "10.1.1.3", "--wait", "-1"}},
        // --select-mac and --batch refuse before they search too
        BadArguments{{"modify", "--select-mac", "00:11:22:33:44"}},
        BadArguments{{"modify", "--select-mac", "00:11:22:33:44:55", "--select", "10.1.1.3"}},
        BadArguments{{"modify", "--select", "10.1.1.3", "--start-ip", "10.1.1.100"}},
        BadArguments{{"modify", "--select", "10.1.1.3", "--json"}},
        BadArguments{{"modify", "--batch", "--select", "all"}},
        BadArguments{{"modify", "--batch", "--start-ip", "10.1.1.100"}},
        BadArguments{{"modify", "--batch", "--select", "10.1.1.3,ten", "--start-ip", "10.1.1.100"}},
        BadArguments{{"modify", "--batch", "--select-mac", "00:11:22:33:44:55,xx", "--start-ip", "10.1.1.9"}},
        BadArguments{{"modify", "--batch", "--select", "all", "--start-ip", "10.1.1.300"}},
        BadArguments{{"modify", "--batch", "--select", "all", "--start-ip", "10.1.1.100", "--ip", "10.1.1.5"}},
        BadArguments{{"modify", "--batch", "--select", "all", "--start-ip", "10.1.1.100", "--http-port", "81"}}));

// Help must exit 0, not 2, and its output must mention each listed option; any missing option is
// reported by name.
TEST(CliHelp, HelpExitsZeroAndNamesTheOptions) {
  auto r = testsupport::runCommand({testsupport::binDir() + "telvane-cli", "search", "--help"}, 10000);
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option : {"--mode", "--wait", "--json", "--csv", "--no-onvif", "--onvif-all-interfaces"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
