// testbed: --sides 1
// telvane-cli modify against a simulated fleet: one device changed on each path (OldModify in Old
// mode; Modify after the web password check, and after a Quillet login when that check fails;
// ParamModify for types 500-899; Pellora for an ONVIF device), each really moved and listed at its
// new address by the next search; and the endings that are not a success (exit 1 and 3). Every
// device's gateway is 10.1.0.1 in 10.1.0.0/16.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/netns/web_sim_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

constexpr const char* kFleet = R"([
  {"ip": "10.1.2.10", "gateway": "10.1.0.1", "mac": "00:1A:2B:02:00:10", "kind": "DVR", "onvif": false},
  {"ip": "10.1.2.11", "gateway": "10.1.0.1", "mac": "00:1A:2B:02:00:11", "type": 300, "user": "vexar", "password": "web-pw",
   "onvif": false},
  {"ip": "10.1.2.12", "gateway": "10.1.0.1", "mac": "00:1A:2B:02:00:12", "type": 300, "user": "vexar", "password": "web-pw",
   "quillet": true, "quillet_user": "vexar", "quillet_password": "q-pw", "onvif": false},
  {"ip": "10.1.2.13", "gateway": "10.1.0.1", "mac": "00:1A:2B:02:00:13", "type": 600, "password": "enc-pw", "onvif": false},
  {"ip": "10.1.2.14", "gateway": "10.1.0.1", "mac": "00:1A:2B:02:00:14", "answers": "none", "name": "Onvif", "onvif_user": "vexar",
   "onvif_password": "onvif-pw"},
  {"ip": "10.1.2.15", "gateway": "10.1.0.1", "mac": "00:1A:2B:02:00:15", "type": 300, "user": "vexar", "password": "web-pw",
   "onvif": false},
  {"ip": "10.1.2.16", "gateway": "10.1.0.1", "mac": "00:1A:2B:02:00:16", "answers": "none", "name": "Onvif2", "onvif_user": "vexar",
   "onvif_password": "onvif-pw"}
])";

const std::string kQuestion = "IP address and gate way are not in the same network segment! are you sure modify?";

struct CliRun {
  int exitCode;
  std::string out;
};

class CliModify : public webtest::SharedWebSimTest {
 protected:
  static void SetUpTestSuite() {
    // ParamModify leaves from a socket bound to no address: a default route carries it, as on a PC.
    if (testsupport::insideTestbed()) (void)std::system("ip route replace default dev h1 2>/dev/null");
    startFleet(kFleet);
  }

  // telvane-cli with stdin from /dev/null (never a terminal); `withStderr` merges stderr into the
  // captured output.
  static CliRun cli(std::vector<std::string> args, bool withStderr = false) {
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     std::string("exec \"$0\" \"$@\" </dev/null") + (withStderr ? " 2>&1" : ""),
                                     testsupport::binDir() + "telvane-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testsupport::runCommand(argv, 90000);
    return {r.exitCode, r.out};
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

  // The "IP address" texts that a search lists.
  static std::vector<std::string> listed(const std::string& mode, bool onvif) {
    std::vector<std::string> args = {"search", "--mode", mode, "--wait", "1000", "--json"};
    if (!onvif) args.push_back("--no-onvif");
    CliRun r = cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> out;
    try {
      for (const auto& row : nlohmann::ordered_json::parse(r.out)) out.push_back(row["IP address"]);
    } catch (const std::exception&) {
      ADD_FAILURE() << "not JSON: " << r.out;
    }
    return out;
  }

  static bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }
};

struct PathCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> output;  // stdout lines
  const char* simEvent;             // what the device says once it moved
  const char* mode;
  bool onvif;
  const char* from;
  const char* to;
};

class CliModifyPaths : public CliModify, public testing::WithParamInterface<PathCase> {};

TEST_P(CliModifyPaths, TheDeviceMovesAndTheNextSearchListsItThere) {
  const PathCase& c = GetParam();
  CliRun r = cli(c.args);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(lines(r.out), c.output);
  ASSERT_TRUE(sim_->waitFor(c.simEvent)) << sim_->process().output();
  const auto rows = listed(c.mode, c.onvif);
  EXPECT_TRUE(has(rows, c.to)) << ::testing::PrintToString(rows);
  EXPECT_FALSE(has(rows, c.from)) << ::testing::PrintToString(rows);
}

INSTANTIATE_TEST_SUITE_P(
    FourPaths, CliModifyPaths,
    testing::Values(
        PathCase{"OldModify",
                 {"modify", "--mode", "old", "--select", "10.1.2.10", "--wait", "1000", "--ip", "10.1.2.60"},
                 {"Modify Success"},
                 "network-changed via=old-modify old=10.1.2.10 ip=10.1.2.60 mask=255.255.0.0 gateway=10.1.2.1",
                 "old",
                 false,
                 "10.1.2.10",
                 "10.1.2.60"},
        PathCase{
            "WebVerifiedModify",
            {"modify", "--select", "10.1.2.11", "--wait", "1000", "--no-onvif", "--ip", "10.1.2.61", "--gateway",
             "10.1.0.1", "--dns", "10.1.0.53", "--http-port", "8080", "--rtsp-port", "1554", "--password", "web-pw"},
            {"Modify Success"},
            "network-changed via=modify old=10.1.2.11 ip=10.1.2.61 mask=255.255.0.0 gateway=10.1.0.1 "
            "dns=10.1.0.53 dhcp=0 http=8080 rtsp=1554",
            "new",
            false,
            "10.1.2.11",
            "10.1.2.61"},
        // The web check refuses the password, the Quillet login takes it: the change still goes out.
        PathCase{"QuilletContinuation",
                 {"modify", "--select", "10.1.2.12", "--wait", "1000", "--no-onvif", "--ip", "10.1.2.62", "--password",
                  "q-pw", "--yes"},
                 {"Password error!", kQuestion, "Modify Success"},
                 "network-changed via=modify old=10.1.2.12 ip=10.1.2.62",
                 "new",
                 false,
                 "10.1.2.12",
                 "10.1.2.62"},
        PathCase{"ParamModify",
                 {"modify", "--select", "10.1.2.13", "--wait", "1000", "--no-onvif", "--ip", "10.1.2.63", "--password",
                  "enc-pw"},
                 {"Modify Success"},
                 "network-changed via=param-modify old=10.1.2.13 ip=10.1.2.63",
                 "new",
                 false,
                 "10.1.2.13",
                 "10.1.2.63"},
        PathCase{"Pellora",
                 {"modify", "--select", "10.1.2.14", "--wait", "1000", "--ip", "10.1.2.64", "--password", "onvif-pw"},
                 {"Modify Success"},
                 "network-changed via=onvif old=10.1.2.14 ip=10.1.2.64",
                 "new",
                 true,
                 "10.1.2.14",
                 "10.1.2.64"}),
    [](const testing::TestParamInfo<PathCase>& p) { return std::string(p.param.name); });

TEST_F(CliModify, EndingsOtherThanSuccessExitOne) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> output;
  };
  const Case cases[] = {
      // Refused by the web check and, without a Quillet service, by the Quillet login too.
      {{"--select", "10.1.2.15", "--no-onvif", "--ip", "10.1.2.65", "--password", "guess"},
       {"Password error!", "Password error!"}},
      // The gateway question cannot be asked: stdin is no terminal, so it is a Cancel.
      {{"--select", "10.1.2.15", "--no-onvif", "--ip", "10.1.2.65", "--gateway", "10.9.0.1", "--password", "web-pw"},
       {kQuestion}},
      {{"--select", "10.1.2.15", "--no-onvif", "--ip", "10.1.2.255", "--password", "web-pw"}, {"Invalid IP address"}},
      {{"--select", "10.1.2.15", "--no-onvif", "--user", "admin", "--password", "web-pw"},
       {"Please enter the administrator account!"}},
      // Pellora refuses the login.
      {{"--select", "10.1.2.16", "--ip", "10.1.2.66", "--password", "guess"}, {"Modify Failed"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"modify", "--wait", "1000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliRun r = cli(args);
    EXPECT_EQ(r.exitCode, 1) << ::testing::PrintToString(c.args) << r.out;
    EXPECT_EQ(lines(r.out), c.output) << ::testing::PrintToString(c.args);
  }
  // Nothing moved.
  EXPECT_EQ(sim_->process().output().find("old=10.1.2.15 "), std::string::npos) << sim_->process().output();
  EXPECT_EQ(sim_->process().output().find("old=10.1.2.16 "), std::string::npos);
}

TEST_F(CliModify, NoListedRowWithTheAddressExitsThree) {
  CliRun r = cli(
      {"modify", "--select", "10.1.2.99", "--wait", "500", "--no-onvif", "--ip", "10.1.2.98", "--password", "web-pw"},
      true);
  EXPECT_EQ(r.exitCode, 3) << r.out;
  EXPECT_NE(r.out.find("no listed device has the IP address 10.1.2.99"), std::string::npos) << r.out;
}

}  // namespace
