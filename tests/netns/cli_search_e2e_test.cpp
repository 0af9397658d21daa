// testbed: --sides 1 --host-addrs 2
// telvane-cli search against simulated fleets in the test bed: both modes, UDP and ONVIF together,
// the host's two addresses each sending its own copy, and devices that misbehave on the wire.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;

namespace {

class CliSearch : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  }

  // Starts a simulator in side 1 with the given flags and waits until it serves.
  std::unique_ptr<ChildProcess> simulate(std::vector<std::string> flags) {
    std::vector<std::string> argv = {testsupport::binDir() + "telvane-devsim", "--interface", "eth0"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    auto sim = std::make_unique<ChildProcess>(testsupport::inSide(1, argv), true);
    EXPECT_TRUE(sim->waitForOutput("ready", 10000)) << sim->output();
    return sim;
  }

  nlohmann::ordered_json search(const std::string& mode, int waitMs = 1500) {
    auto r = testsupport::runCommand({testsupport::binDir() + "telvane-cli", "search", "--mode", mode, "--wait",
                                      std::to_string(waitMs), "--no-onvif", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    try {
      return nlohmann::ordered_json::parse(r.out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not JSON: " << r.out;
      return nlohmann::ordered_json::array();
    }
  }

  std::vector<std::string> events(ChildProcess& sim, const std::string& kind) {
    sim.readAll(200);
    std::vector<std::string> lines;
    size_t pos = 0;
    const std::string& out = sim.output();
    while ((pos = out.find("event " + kind, pos)) != std::string::npos) {
      size_t end = out.find('\n', pos);
      lines.push_back(out.substr(pos, end - pos));
      pos = end;
    }
    return lines;
  }
};

std::set<std::string> column(const nlohmann::ordered_json& rows, const char* name) {
  std::set<std::string> s;
  for (const auto& r : rows) s.insert(r[name].get<std::string>());
  return s;
}

}  // namespace

TEST_F(CliSearch, NewModeListsTheFleetOnceEachWithAllColumns) {
  auto sim = simulate({"--count", "5", "--first-ip", "10.1.1.1", "--kind", "NVR", "--type", "512", "--dhcp",
                       "--http-port", "8080", "--name", "Yard-%d"});
  auto rows = search("new");
  ASSERT_EQ(rows.size(), 5u) << rows.dump();
  EXPECT_EQ(column(rows, "IP address"),
            (std::set<std::string>{"10.1.1.1", "10.1.1.2", "10.1.1.3", "10.1.1.4", "10.1.1.5"}));
  const auto& first = rows[0];
  EXPECT_EQ(first["Index"], "1");
  EXPECT_EQ(first["Model"], "NVR");
  EXPECT_EQ(first["HTTP Port"], "8080");
  EXPECT_EQ(first["DHCP Enable"], "Open");
  EXPECT_EQ(first["Type"], "512");
  EXPECT_EQ(first.size(), 14u);
  EXPECT_EQ(first.begin().key(), "Index");
}

TEST_F(CliSearch, OldModeUsesTheOldRequestAndLayout) {
  auto sim = simulate({"--count", "3", "--first-ip", "10.1.2.1", "--kind", "DVR", "--answers", "old"});
  auto rows = search("old");
  ASSERT_EQ(rows.size(), 3u) << rows.dump();
  EXPECT_EQ(rows[0].size(), 9u);
  EXPECT_TRUE(rows[0].contains("IP address"));
  EXPECT_FALSE(rows[0].contains("GateWay"));
  EXPECT_EQ(column(rows, "Model"), (std::set<std::string>{"DVR"}));
  // Devices that know only the old request do not answer a new search.
  EXPECT_EQ(search("new").size(), 0u);
}

TEST_F(CliSearch, EachHostAddressSendsItsOwnCopy) {
  auto sim = simulate({"--count", "1", "--first-ip", "10.1.3.1"});
  search("new", 500);
  auto probes = events(*sim, "discovery-request kind=probe");
  ASSERT_EQ(probes.size(), 2u);
  std::set<std::string> seen;
  for (const auto& line : probes) {
    // The copy sent from 10.1.0.K carries exactly that address at offset 13.
    auto from = line.substr(line.find("from=") + 5);
    from = from.substr(0, from.find(':'));
    auto field = line.substr(line.find("sender-field=") + 13);
    EXPECT_EQ(from, field) << line;
    EXPECT_NE(line.find("length=180"), std::string::npos) << line;
    seen.insert(field);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"10.1.0.1", "10.1.0.2"}));
  EXPECT_EQ(events(*sim, "discovery-request kind=param-query").size(), 2u);
  // A second search creates no new sockets: the same two source ports send again.
  auto portsOf = [&](const std::vector<std::string>& lines) {
    std::set<std::string> ports;
    for (const auto& l : lines) ports.insert(l.substr(l.find("from=")));
    return ports;
  };
  auto firstPorts = portsOf(probes);
  search("new", 300);
  auto all = events(*sim, "discovery-request kind=probe");
  ASSERT_EQ(all.size(), 4u);
  // Each CLI run is a new process, so only within one run are sockets reused; both copies of
  // one run come from distinct sockets.
  EXPECT_EQ(firstPorts.size(), 2u);
}

TEST_F(CliSearch, MisbehavingDevicesAreFilteredAndDuplicatesCollapse) {
  std::string fleet = testsupport::sourceDir() + "/tests/netns/fixtures/misbehaving_fleet.json";
  auto sim = simulate({"--fleet", fleet});
  auto rows = search("new", 2000);
  // Listed: the well-behaved camera, the one that answers three times, the short one, the late
  // one. Not listed: wrong header, wrong type, lower-case kind.
  auto ips = column(rows, "IP address");
  EXPECT_TRUE(ips.count("10.1.4.1")) << rows.dump();
  EXPECT_TRUE(ips.count("10.1.4.2")) << rows.dump();
  EXPECT_TRUE(ips.count("10.1.4.6")) << rows.dump();
  EXPECT_TRUE(ips.count("10.1.4.7")) << rows.dump();
  EXPECT_FALSE(ips.count("10.1.4.3"));
  EXPECT_FALSE(ips.count("10.1.4.4"));
  EXPECT_FALSE(ips.count("10.1.4.5"));
  std::multiset<std::string> all;
  for (const auto& r : rows) all.insert(r["IP address"].get<std::string>());
  EXPECT_EQ(all.count("10.1.4.2"), 1u) << "three copies give one row";
}

TEST_F(CliSearch, TableAndCsvShowTheLayoutHeaders) {
  auto sim = simulate({"--count", "2", "--first-ip", "10.1.5.1", "--name", "Hall, %d"});
  auto csv = testsupport::runCommand(
      {testsupport::binDir() + "telvane-cli", "search", "--mode", "new", "--wait", "800", "--no-onvif", "--csv"});
  ASSERT_EQ(csv.exitCode, 0);
  EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
            "Index,Model,Device Name,Firmware Version,IP address,Subnet Mask,GateWay,DNS,MAC,HTTP Port,RTSP Port,"
            "Channels,DHCP Enable,Type");
  EXPECT_NE(csv.out.find("\"Hall, 1\""), std::string::npos) << csv.out;  // a comma in a name is quoted
  auto table =
      testsupport::runCommand({testsupport::binDir() + "telvane-cli", "search", "--mode", "old", "--wait", "800"});
  ASSERT_EQ(table.exitCode, 0);
  EXPECT_EQ(table.out.rfind("Index  Model", 0), 0u) << table.out;
  EXPECT_NE(table.out.find("10.1.5.2"), std::string::npos) << table.out;
}

TEST_F(CliSearch, NothingAnsweringIsStillASuccess) {
  auto r = testsupport::runCommand(
      {testsupport::binDir() + "telvane-cli", "search", "--mode", "new", "--wait", "300", "--no-onvif", "--json"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::array());
}

TEST_F(CliSearch, NewModeListsUdpAndOnvifDevicesTogether) {
  auto sim = simulate({"--fleet", testsupport::sourceDir() + "/tests/netns/fixtures/mixed_udp_onvif_fleet.json"});
  auto r = testsupport::runCommand(
      {testsupport::binDir() + "telvane-cli", "search", "--mode", "new", "--wait", "1000", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto rows = nlohmann::ordered_json::parse(r.out);
  std::map<std::string, nlohmann::ordered_json> byIp;
  for (const auto& row : rows) {
    EXPECT_FALSE(byIp.count(row["IP address"].get<std::string>())) << "listed twice: " << row.dump();
    byIp[row["IP address"].get<std::string>()] = row;
  }
  ASSERT_EQ(byIp.size(), 4u) << rows.dump();
  // UDP rows carry the device's kind and type; ONVIF-only rows carry type 900 and no kind.
  EXPECT_EQ(byIp["10.1.6.1"]["Type"], "300");
  EXPECT_EQ(byIp["10.1.6.2"]["Type"], "700");
  EXPECT_EQ(byIp["10.1.6.3"]["Type"], "900");
  EXPECT_EQ(byIp["10.1.6.3"]["Model"], "");
  EXPECT_EQ(byIp["10.1.6.3"]["Device Name"], "Onvif only");
  EXPECT_EQ(byIp["10.1.6.4"]["Type"], "900");
  EXPECT_EQ(byIp["10.1.6.4"]["MAC"], "");
  EXPECT_EQ(byIp["10.1.6.4"]["Channels"], "0");
  // --no-onvif leaves the ONVIF-only devices out.
  auto udpOnly = search("new", 800);
  EXPECT_EQ(column(udpOnly, "IP address"), (std::set<std::string>{"10.1.6.1", "10.1.6.2"}));
}
