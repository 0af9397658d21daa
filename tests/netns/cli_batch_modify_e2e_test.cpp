// testbed: --sides 1
// telvane-cli modify --batch and --select-mac against a simulated fleet, as the user meets them:
// the plan, one result line per device (JSON with --json), the exit codes (0 all succeeded, 1 a
// failure, a refused plan or a Cancel, 3 nothing selected), devices sharing one factory address
// told apart by MAC, and the search after the batch that fails a device whose unanswered Modify
// did not take (unless --no-verify). Each test works on its own group of devices.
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
  {"ip": "10.1.5.10", "mac": "00:1A:2B:05:10:01", "count": 3, "type": 300, "user": "vexar", "password": "pw",
   "onvif": false},
  {"ip": "10.1.5.11", "mac": "00:1A:2B:05:11:01", "type": 600, "password": "other", "onvif": false},
  {"ip": "10.1.6.10", "mac": "00:1A:2B:06:10:01", "count": 2, "type": 600, "password": "pw", "onvif": false},
  {"ip": "10.1.7.10", "mac": "00:1A:2B:07:10:01", "count": 2, "type": 600, "password": "pw", "onvif": false},
  {"ip": "10.1.8.10", "mac": "00:1A:2B:08:10:01", "count": 2, "type": 300, "user": "vexar", "password": "pw",
   "onvif": false},
  {"ip": "10.1.8.10", "mac": "00:1A:2B:08:10:03", "type": 300, "user": "vexar", "password": "pw", "onvif": false,
   "ignore_changes": true}
])";

// Exit code of the CLI and what it wrote: stdout, with stderr mixed in when the caller asked for
// it.
struct CliRun {
  int exitCode;
  std::string out;
};

// Splits on '\n' with no empty last element after a trailing newline, so "a\nb\n" gives {"a", "b"}
// and "" gives {}; an empty line in the middle stays as "".
std::vector<std::string> lines(const std::string& text) {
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

class CliBatchModify : public webtest::SharedWebSimTest {
 protected:
  // The fleet starts once for the whole suite and its log keeps growing across tests, which is why
  // each test works on its own addresses and counts events relative to a "before". A failing route
  // command is silenced and its result ignored.
  static void SetUpTestSuite() {
    if (testsupport::insideTestbed()) (void)std::system("ip route replace default dev h1 2>/dev/null");
    startFleet(kFleet);
  }
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  }

  // telvane-cli with stdin from /dev/null (never a terminal); stdout only unless `withStderr`.
  static CliRun cli(std::vector<std::string> args, bool withStderr = false) {
    // The shell execs "$0" (the CLI) with "$@" (everything after it), so the exit code is the
    // CLI's own. The fixed modify, --wait 1000 and --no-onvif come before the caller's arguments.
    std::vector<std::string> argv = {"/bin/sh",
                                     "-c",
                                     std::string("exec \"$0\" \"$@\" </dev/null") + (withStderr ? " 2>&1" : ""),
                                     testsupport::binDir() + "telvane-cli",
                                     "modify",
                                     "--wait",
                                     "1000",
                                     "--no-onvif"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testsupport::runCommand(argv, 120000);
    return {r.exitCode, r.out};
  }

  // Counts every "event change-command" in the simulator's whole log so far, stepping one
  // character past each hit; because the log spans all tests, only a difference between two counts
  // means anything.
  static int changeCommands() {
    const std::string out = sim_->process().output();
    int n = 0;
    for (size_t p = out.find("event change-command"); p != std::string::npos;
         p = out.find("event change-command", p + 1))
      ++n;
    return n;
  }
};

TEST_F(CliBatchModify, JsonLinePerDeviceAndExitOneWhenOneFails) {
  CliRun r = cli({"--batch", "--select", "10.1.5.10,10.1.5.11,10.1.5.99", "--start-ip", "10.1.5.100", "--gateway",
                  "10.1.0.1", "--password", "pw", "--yes", "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  std::vector<nlohmann::json> results;
  for (const std::string& line : lines(r.out)) {
    try {
      results.push_back(nlohmann::json::parse(line));
    } catch (const std::exception&) {
      ADD_FAILURE() << "not a JSON line: " << line;
    }
  }
  ASSERT_EQ(results.size(), 5u) << r.out;
  // The three devices at the shared address in list order, each to its own address.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i]["ip"], "10.1.5.10");
    EXPECT_EQ(results[i]["result"], "Modify Success");
    EXPECT_EQ(results[i]["success"], true);
    const std::string mac = results[i]["mac"];
    const std::string to = results[i]["new_ip"];
    // The new_ip the CLI reports is checked against the simulator's log, so the device really
    // moved there with the /16 mask and the given gateway.
    EXPECT_TRUE(sim_->waitFor("network-changed via=modify old=10.1.5.10 ip=" + to)) << sim_->process().output();
    EXPECT_NE(sim_->process().output().find("ip=" + to + " mask=255.255.0.0 gateway=10.1.0.1"), std::string::npos);
    // The first 15 characters are the MAC prefix shared by that entry's devices; only the last
    // byte differs.
    EXPECT_EQ(mac.substr(0, 15), "00:1A:2B:05:10:");
  }
  EXPECT_NE(results[0]["mac"], results[1]["mac"]);
  EXPECT_EQ(results[3]["ip"], "10.1.5.11");
  EXPECT_EQ(results[3]["result"], "Password error!");
  EXPECT_EQ(results[3]["success"], false);
  EXPECT_EQ(results[4]["ip"], "10.1.5.99");
  EXPECT_EQ(results[4]["result"], "Not listed");
  EXPECT_EQ(sim_->process().output().find("old=10.1.5.11 "), std::string::npos);
}

TEST_F(CliBatchModify, SelectMacChangesOnlyThatDeviceOfASharedAddress) {
  // Dashes and lower case in the MAC still select 00:1A:2B:06:10:02, and without --batch only the
  // bare result line is printed.
  CliRun r =
      cli({"--select-mac", "00-1a-2b-06-10-02", "--ip", "10.1.6.150", "--gateway", "10.1.0.1", "--password", "pw"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Modify Success"}));
  ASSERT_TRUE(sim_->waitFor("network-changed via=param-modify old=10.1.6.10 ip=10.1.6.150"))
      << sim_->process().output();
  const std::string out = sim_->process().output();
  // The MAC is searched only from the new address onward, so it has to belong to that change
  // event.
  const size_t at = out.find("ip=10.1.6.150");
  EXPECT_NE(out.find("mac=00:1A:2B:06:10:02", at), std::string::npos);
  EXPECT_EQ(out.find("mac=00:1A:2B:06:10:01"), std::string::npos) << "the other device stayed";
}

TEST_F(CliBatchModify, CancelAndRefusalSendNothingThenTheBatchSucceeds) {
  // Taken first because the count is cumulative over the suite.
  const int before = changeCommands();
  // No terminal and no --yes: the plan is shown, the question answered Cancel.
  CliRun cancelled = cli({"--batch", "--select", "10.1.7.10", "--start-ip", "10.1.7.100", "--password", "pw"}, true);
  EXPECT_EQ(cancelled.exitCode, 1) << cancelled.out;
  EXPECT_NE(cancelled.out.find("10.1.7.10 00:1A:2B:07:10:02 -> 10.1.7.101"), std::string::npos) << cancelled.out;
  EXPECT_NE(cancelled.out.find("Cancel"), std::string::npos) << cancelled.out;
  // The second device would get the shared address that the first still holds.
  CliRun refused =
      cli({"--batch", "--select", "10.1.7.10", "--start-ip", "10.1.7.9", "--password", "pw", "--yes"}, true);
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_NE(refused.out.find("refused: 10.1.7.10 (planned for 00:1A:2B:07:10:02) is the address of the listed device"),
            std::string::npos)
      << refused.out;
  // Drains late simulator output first so that a change-command sent despite the Cancel or refusal
  // would show up in the count.
  sim_->process().readAll(300);
  EXPECT_EQ(changeCommands(), before);

  // MACs given in reverse order and mixed case still produce the plan in list order (:01 then
  // :02), and with --yes the plan goes to stdout ahead of the results.
  CliRun done = cli({"--batch", "--select-mac", "00:1A:2B:07:10:02,00:1a:2b:07:10:01", "--start-ip", "10.1.7.100",
                     "--password", "pw", "--yes"});
  EXPECT_EQ(done.exitCode, 0) << done.out;
  EXPECT_EQ(lines(done.out),
            (std::vector<std::string>{"Plan: 2 device(s)", "  1. 10.1.7.10 00:1A:2B:07:10:01 -> 10.1.7.100",
                                      "  2. 10.1.7.10 00:1A:2B:07:10:02 -> 10.1.7.101",
                                      "10.1.7.10 00:1A:2B:07:10:01 -> 10.1.7.100: Modify Success",
                                      "10.1.7.10 00:1A:2B:07:10:02 -> 10.1.7.101: Modify Success"}));
  EXPECT_TRUE(sim_->waitFor("ip=10.1.7.101")) << sim_->process().output();
}

TEST_F(CliBatchModify, AModifyThatDidNotTakeFailsAfterTheSearchUnlessNotVerified) {
  CliRun r = cli({"--batch", "--select", "10.1.8.10", "--start-ip", "10.1.8.100", "--gateway", "10.1.0.1", "--password",
                  "pw", "--yes", "--verify-wait", "2000"},
                 true);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Checking 3 device(s) at their new address by a new search"), std::string::npos) << r.out;
  // Which device gets which address follows the list order the search gave.
  std::vector<std::string> results;
  for (const std::string& line : lines(r.out))
    if (line.rfind("10.1.8.10 00:1A:2B:08:10:", 0) == 0) results.push_back(line);
  ASSERT_EQ(results.size(), 3u) << r.out;
  int moved = 0;
  for (const std::string& line : results) {
    const size_t from = line.find("-> ") + 3;
    const std::string to = line.substr(from, line.find(':', from) - from);
    if (line.find("00:1A:2B:08:10:03") != std::string::npos) {
      EXPECT_NE(line.find(": Sent, but the device answers at 10.1.8.10, not at " + to), std::string::npos) << line;
      continue;
    }
    EXPECT_NE(line.find(": Modify Success"), std::string::npos) << line;
    EXPECT_TRUE(sim_->waitFor("network-changed via=modify old=10.1.8.10 ip=" + to)) << sim_->process().output();
    ++moved;
  }
  EXPECT_EQ(moved, 2);

  // Unchecked, the same Modify to the same device reports what was sent: the switch is the user's.
  CliRun unchecked = cli({"--batch", "--select-mac", "00:1A:2B:08:10:03", "--start-ip", "10.1.8.150", "--gateway",
                          "10.1.0.1", "--password", "pw", "--yes", "--no-verify"},
                         true);
  EXPECT_EQ(unchecked.exitCode, 0) << unchecked.out;
  EXPECT_NE(unchecked.out.find("10.1.8.10 00:1A:2B:08:10:03 -> 10.1.8.150: Modify Success"), std::string::npos)
      << unchecked.out;
  EXPECT_EQ(unchecked.out.find("Checking"), std::string::npos) << unchecked.out;
  sim_->process().readAll(300);
  EXPECT_EQ(sim_->process().output().find("ip=10.1.8.150"), std::string::npos) << "the device ignored it";

  // The switches belong to --batch.
  EXPECT_EQ(cli({"--select", "10.1.8.10", "--ip", "10.1.8.151", "--no-verify"}).exitCode, 2);
}

TEST_F(CliBatchModify, NothingSelectedIsExitThree) {
  CliRun r = cli({"--batch", "--select", "10.1.9.1", "--start-ip", "10.1.9.100", "--yes"}, true);
  EXPECT_EQ(r.exitCode, 3) << r.out;
  EXPECT_NE(r.out.find("no listed device has the address or MAC 10.1.9.1"), std::string::npos) << r.out;
}

}  // namespace
