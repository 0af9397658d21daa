// testbed: --sides 1 --routed 1
// Range search of a routed subnet: broadcast and multicast stop at the router, unicast to each
// address of the range crosses it, and the rows it brings are marked with their range. The devices
// of side 1 sit on the host's own link; those of the routed side behind the router (10.2/16).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;

namespace {

int routedPid() {
  const char* pid = std::getenv("TESTBED_ROUTED1_PID");
  return pid ? std::atoi(pid) : 0;
}

class RangeSearch : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::insideTestbed() || routedPid() == 0)
      GTEST_SKIP() << "runs only inside tests/netns/testbed with --routed 1";
  }

  // A simulator on the host's link (side 1) or behind the router, ready to serve.
  std::unique_ptr<ChildProcess> simulate(bool routed, std::vector<std::string> flags) {
    std::vector<std::string> argv = {testsupport::binDir() + "telvane-devsim", "--interface", "eth0", "--duration",
                                     "120"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    if (routed)
      argv.insert(argv.begin(), {"nsenter", "-t", std::to_string(routedPid()), "-n"});
    else
      argv = testsupport::inSide(1, argv);
    auto sim = std::make_unique<ChildProcess>(argv, true);
    EXPECT_TRUE(sim->waitForOutput("ready", 10000)) << sim->output();
    return sim;
  }

  static testsupport::CommandResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), {testsupport::binDir() + "telvane-cli", "search"});
    return testsupport::runCommand(args, 120000);
  }

  static nlohmann::ordered_json json(const testsupport::CommandResult& r) {
    EXPECT_EQ(r.exitCode, 0) << r.out;
    try {
      return nlohmann::ordered_json::parse(r.out);
    } catch (const std::exception&) {
      ADD_FAILURE() << "not JSON: " << r.out;
      return nlohmann::ordered_json::array();
    }
  }

  static std::map<std::string, nlohmann::ordered_json> byIp(const nlohmann::ordered_json& rows) {
    std::map<std::string, nlohmann::ordered_json> m;
    for (const auto& row : rows) {
      const std::string address = row["IP address"].get<std::string>();
      EXPECT_FALSE(m.count(address)) << "listed twice: " << row.dump();
      m[address] = row;
    }
    return m;
  }

  static std::vector<std::string> events(ChildProcess& sim, const std::string& kind) {
    sim.readAll(300);
    std::vector<std::string> lines;
    const std::string& out = sim.output();
    for (size_t pos = 0; (pos = out.find("event " + kind, pos)) != std::string::npos;) {
      size_t end = out.find('\n', pos);
      lines.push_back(out.substr(pos, end - pos));
      pos = end;
    }
    return lines;
  }

  static std::string field(const std::string& line, const std::string& key) {
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return {};
    at += key.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
  }
};

}  // namespace

TEST_F(RangeSearch, BroadcastStopsAtTheRouterAndTheRangeCrossesItMarked) {
  auto local = simulate(false, {"--count", "2", "--first-ip", "10.1.1.1", "--mac", "00:1A:2B:01:00:01", "--no-onvif"});
  auto far = simulate(true, {"--count", "3", "--first-ip", "10.2.0.10", "--mac", "00:1A:2B:02:00:01", "--kind", "NVR",
                             "--type", "512", "--name", "Far-%d", "--no-onvif"});
  // The broadcast search alone lists the host's link only, and prints no origin.
  auto plain = json(cli({"--wait", "1000", "--no-onvif", "--json"}));
  auto plainRows = byIp(plain);
  EXPECT_EQ(plainRows.size(), 2u) << plain.dump();
  EXPECT_TRUE(plainRows.count("10.1.1.1") && plainRows.count("10.1.1.2")) << plain.dump();
  ASSERT_FALSE(plain.empty());
  EXPECT_FALSE(plain[0].contains("source"));
  EXPECT_TRUE(events(*far, "discovery-request").empty()) << "a broadcast went past the router";

  // With the range, both: the routed devices marked with their range, the others as broadcast.
  auto both = json(cli({"--wait", "1000", "--no-onvif", "--json", "--range", "10.2.0.0/24"}));
  auto rows = byIp(both);
  ASSERT_EQ(rows.size(), 5u) << both.dump();
  for (const char* address : {"10.2.0.10", "10.2.0.11", "10.2.0.12"}) {
    SCOPED_TRACE(address);
    ASSERT_TRUE(rows.count(address));
    EXPECT_EQ(rows[address]["source"], "range");
    EXPECT_EQ(rows[address]["range"], "10.2.0.0/24");
    EXPECT_EQ(rows[address]["Model"], "NVR");
    EXPECT_EQ(rows[address]["Type"], "512");
  }
  EXPECT_EQ(rows["10.2.0.11"]["Device Name"], "Far-2");
  for (const char* address : {"10.1.1.1", "10.1.1.2"}) {
    SCOPED_TRACE(address);
    ASSERT_TRUE(rows.count(address));
    EXPECT_EQ(rows[address]["source"], "broadcast");
    EXPECT_EQ(rows[address]["range"], "");
  }
  // Each routed device got the Probe and the parameter query once, by unicast to its own address,
  // from the host's address on the router's link, and only it answered.
  auto requests = events(*far, "discovery-request");
  std::multiset<std::string> kinds;
  for (const auto& line : requests) {
    kinds.insert(field(line, "kind") + "@" + field(line, "to"));
    EXPECT_EQ(field(line, "from").substr(0, 11), "10.254.0.1:") << line;
  }
  for (const char* address : {"10.2.0.10", "10.2.0.11", "10.2.0.12"}) {
    EXPECT_EQ(kinds.count(std::string("probe@") + address), 1u) << address;
    EXPECT_EQ(kinds.count(std::string("param-query@") + address), 1u) << address;
  }
  EXPECT_EQ(requests.size(), 6u);
  for (const auto& line : events(*far, "discovery-request kind=probe"))
    EXPECT_EQ(field(line, "sender-field"), "10.254.0.1") << line;
}

TEST_F(RangeSearch, OnlyTheRangeWhenBroadcastIsLeftOut) {
  auto local = simulate(false, {"--count", "1", "--first-ip", "10.1.2.1", "--mac", "00:1A:2B:01:00:11", "--no-onvif"});
  auto far = simulate(true, {"--count", "2", "--first-ip", "10.2.3.1", "--mac", "00:1A:2B:02:00:11", "--no-onvif"});
  auto rows = byIp(json(cli({"--wait", "800", "--no-onvif", "--json", "--no-broadcast", "--range", "10.2.3.0/28"})));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows.count("10.2.3.1") && rows.count("10.2.3.2"));
  EXPECT_TRUE(events(*local, "discovery-request").empty()) << "no broadcast was asked for";
  // Old mode sends its own request by unicast and lists the Old layout.
  auto oldRows = json(cli({"--mode", "old", "--wait", "800", "--json", "--no-broadcast", "--range", "10.2.3.0/28"}));
  ASSERT_EQ(oldRows.size(), 2u) << oldRows.dump();
  EXPECT_EQ(oldRows[0].size(), 9u + 2u);
  EXPECT_EQ(oldRows[0]["range"], "10.2.3.0/28");
  auto oldProbes = events(*far, "discovery-request kind=old-probe");
  ASSERT_EQ(oldProbes.size(), 2u);
  for (const auto& line : oldProbes) EXPECT_EQ(field(line, "sender-field"), "10.254.0.1") << line;
  // Several ranges in one search; a range with nobody in it adds nothing.
  auto two = byIp(json(cli({"--wait", "500", "--no-onvif", "--json", "--no-broadcast", "--range", "10.2.3.1/32",
                            "--range", "10.2.3.2", "--range", "10.2.200.0/30"})));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two["10.2.3.1"]["range"], "10.2.3.1/32");
  EXPECT_EQ(two["10.2.3.2"]["range"], "10.2.3.2/32");
}

TEST_F(RangeSearch, OnvifDevicesAcrossTheRouterAnswerTheUnicastProbe) {
  // The routed devices answer ONVIF only; the one on the host's link both.
  auto local = simulate(false, {"--count", "1", "--first-ip", "10.1.3.1", "--mac", "00:1A:2B:01:00:21"});
  auto far = simulate(true, {"--count", "2", "--first-ip", "10.2.4.1", "--mac", "00:1A:2B:02:00:21", "--answers",
                             "none", "--name", "Onvif far %d"});
  auto rows = byIp(json(cli({"--wait", "1000", "--json", "--range", "10.2.4.0/29"})));
  ASSERT_TRUE(rows.count("10.1.3.1"));
  EXPECT_EQ(rows["10.1.3.1"]["source"], "broadcast");
  for (const char* address : {"10.2.4.1", "10.2.4.2"}) {
    SCOPED_TRACE(address);
    ASSERT_TRUE(rows.count(address));
    EXPECT_EQ(rows[address]["Type"], "900");
    EXPECT_EQ(rows[address]["source"], "range");
    EXPECT_EQ(rows[address]["range"], "10.2.4.0/29");
  }
  EXPECT_EQ(rows["10.2.4.2"]["Device Name"], "Onvif far 2");
  EXPECT_EQ(rows.size(), 3u);
  // One unicast Probe per routed device, each to its own address; the multicast never got there.
  auto probes = events(*far, "onvif-probe");
  std::multiset<std::string> to;
  for (const auto& line : probes) to.insert(field(line, "to"));
  EXPECT_EQ(to, (std::multiset<std::string>{"10.2.4.1", "10.2.4.2"}));
}

TEST_F(RangeSearch, TheRateBoundsTheSendingAndNetworkAndBroadcastAreSkipped) {
  // Devices on every address of 10.2.5.0/24 (in the side's /16, .0 and .255 are ordinary hosts),
  // so every request the range sends is seen.
  auto far = simulate(true, {"--count", "256", "--first-ip", "10.2.5.0", "--mac", "00:1A:2B:05:00:00", "--answers",
                             "none", "--no-onvif"});
  const int rate = 100;
  const auto start = std::chrono::steady_clock::now();
  auto rows = json(cli({"--wait", "200", "--no-onvif", "--json", "--no-broadcast", "--range", "10.2.5.0/24", "--rate",
                        std::to_string(rate)}));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(rows.empty());
  auto probes = events(*far, "discovery-request kind=probe");
  std::set<std::string> to;
  for (const auto& line : probes) to.insert(field(line, "to"));
  EXPECT_EQ(probes.size(), 254u);
  EXPECT_EQ(to.size(), 254u) << "an address was sent to twice";
  EXPECT_FALSE(to.count("10.2.5.0"));
  EXPECT_FALSE(to.count("10.2.5.255"));
  EXPECT_TRUE(to.count("10.2.5.1") && to.count("10.2.5.254"));
  EXPECT_EQ(events(*far, "discovery-request kind=param-query").size(), 254u);
  // 254 addresses at 100 a second, after a burst of 5: never less than 2.49 s of sending.
  EXPECT_GE(seconds, (254.0 - 5.0) / rate) << "sent faster than the rate";
}

TEST_F(RangeSearch, RefusedRangesAreBadArgumentsAndSendNothing) {
  auto far = simulate(true, {"--count", "1", "--first-ip", "10.2.6.1", "--no-onvif"});
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--range", "10.0.0.0/8"}, "too large"},
      {{"--range", "127.0.0.0/24"}, "loopback"},
      {{"--range", "224.0.0.0/24"}, "multicast"},
      {{"--range", "255.255.255.255"}, "broadcast"},
      {{"--range", "10.2.6.0/24x"}, "not an address range"},
      {{"--range", "10.2.6.0/24", "--rate", "0"}, "--rate"},
      {{"--no-broadcast"}, "--no-broadcast needs at least one --range"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {testsupport::binDir() + "telvane-cli", "search", "--no-onvif", "--wait", "100"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const auto& a : argv) line += "'" + a + "' ";
    auto r = testsupport::runCommand({"sh", "-c", line + "2>&1"});
    EXPECT_EQ(r.exitCode, 2) << line << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << line << r.out;
  }
  EXPECT_TRUE(events(*far, "discovery-request").empty());
}
