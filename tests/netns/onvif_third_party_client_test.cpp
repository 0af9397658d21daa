// testbed: --sides 1
// A third-party ONVIF client (the npm `onvif` package, tests/netns/node) discovers the simulated
// devices and reads their device service: proof that the simulator speaks ONVIF as others do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;

namespace {

class ThirdPartyClient : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
    nodeDir_ = testsupport::sourceDir() + "/tests/netns/node";
    ASSERT_TRUE(std::filesystem::exists(nodeDir_ + "/node_modules/onvif"))
        << "the npm onvif client is not installed: run scripts/setup.sh";
    fleet_ = "/tmp/onvif-third-party-" + std::to_string(::getpid()) + ".json";
    // Four devices, but Silent has ONVIF off, so discovery is expected to find three. Only Locked
    // Gate requires authentication.
    std::ofstream(fleet_) << R"({
      "defaults": {"mask": "255.255.255.0", "gateway": "10.1.1.254", "dns": "10.1.1.253",
                   "onvif_password": "s3cret", "kind": "IPCAMERA", "firmware": "V7.2"},
      "devices": [
        {"ip": "10.1.1.1", "mac": "00:1a:2b:00:01:01", "name": "Open One"},
        {"ip": "10.1.1.2", "mac": "00:1a:2b:00:01:02", "name": "Locked Gate", "onvif_auth": true},
        {"ip": "10.1.1.3", "mac": "00:1a:2b:00:01:03", "name": "Lease", "dhcp": true, "mask": "255.255.0.0"},
        {"ip": "10.1.1.4", "mac": "00:1a:2b:00:01:04", "name": "Silent", "onvif": false}
      ]})";
    sim_ = std::make_unique<ChildProcess>(
        testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--interface", "eth0", "--fleet", fleet_}),
        true);
    ASSERT_TRUE(sim_->waitForOutput("ready", 10000)) << sim_->output();
  }
  void TearDown() override {
    if (!fleet_.empty()) ::unlink(fleet_.c_str());
  }

  // Runs the discovery-and-read script with the given password and allows 60 s. Output that is not
  // JSON records a failure and yields an empty object.
  nlohmann::json runClient(const std::string& password) {
    auto r = testsupport::runCommand(
        {"node", nodeDir_ + "/onvif_client_check.js", "--timeout", "2000", "--user", "admin", "--password", password},
        60000);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    try {
      return nlohmann::json::parse(r.out);
    } catch (const std::exception&) {
      ADD_FAILURE() << "not JSON: " << r.out;
      return nlohmann::json::object();
    }
  }

  std::string nodeDir_, fleet_;
  std::unique_ptr<ChildProcess> sim_;
};

std::map<std::string, nlohmann::json> byName(const nlohmann::json& doc) {
  std::map<std::string, nlohmann::json> m;
  // Keyed by name; a repeated name overwrites the earlier entry.
  for (const auto& d : doc.value("devices", nlohmann::json::array())) m[d["name"].get<std::string>()] = d;
  return m;
}

TEST_F(ThirdPartyClient, DiscoversAndReadsEveryOnvifDevice) {
  nlohmann::json doc = runClient("s3cret");
  ASSERT_EQ(doc.value("count", -1), 3) << doc.dump();
  auto m = byName(doc);
  struct Expect {
    const char* name;
    const char* ip;
    int prefix;
    bool dhcp;
  };
  const Expect expected[] = {
      {"Open One", "10.1.1.1", 24, false},
      {"Locked Gate", "10.1.1.2", 24, false},
      {"Lease", "10.1.1.3", 16, true},
  };
  for (const Expect& e : expected) {
    ASSERT_TRUE(m.count(e.name)) << e.name << " " << doc.dump();
    const auto& d = m[e.name];
    std::string url = std::string("http://") + e.ip + ":8000/onvif/device_service";
    EXPECT_EQ(d["xaddr"], url);
    // Every step the client reports for the device must have succeeded.
    for (const auto& [step, result] : d["steps"].items())
      EXPECT_TRUE(result["ok"].get<bool>()) << e.name << " " << step << " " << result.dump();
    EXPECT_EQ(d["info"]["model"], "IPCAMERA");
    EXPECT_EQ(d["info"]["firmwareVersion"], "V7.2");
    EXPECT_EQ(d["iface"]["address"], e.ip);
    EXPECT_EQ(d["iface"]["prefixLength"], e.prefix);
    EXPECT_EQ(d["iface"]["dhcp"], e.dhcp);
    EXPECT_EQ(d["gateway"], "10.1.1.254");
    EXPECT_EQ(d["dns"], nlohmann::json::array({"10.1.1.253"}));
    EXPECT_EQ(d["deviceXAddr"], url);
    EXPECT_EQ(d["protocols"][0]["name"], "HTTP");
    EXPECT_EQ(d["protocols"][0]["port"], 8000);
  }
  // The locked device was read with valid digests only.
  sim_->readAll(300);
  const std::string& events = sim_->output();
  EXPECT_NE(events.find("device=10.1.1.2 op=GetNetworkInterfaces auth=ok status=200"), std::string::npos);
  EXPECT_EQ(events.find("auth=bad"), std::string::npos);
}

TEST_F(ThirdPartyClient, WrongPasswordIsRefusedButTheClockStaysReadable) {
  nlohmann::json doc = runClient("wrong");
  // Discovery does not need the password, so all three devices are still found.
  ASSERT_EQ(doc.value("count", -1), 3) << doc.dump();
  auto m = byName(doc);
  ASSERT_TRUE(m.count("Locked Gate"));
  const auto& steps = m["Locked Gate"]["steps"];
  EXPECT_FALSE(steps["getNetworkInterfaces"]["ok"].get<bool>());
  EXPECT_FALSE(steps["getDeviceInformation"]["ok"].get<bool>());
  EXPECT_NE(steps["getDeviceInformation"]["error"].get<std::string>().find("not Authorized"), std::string::npos);
  sim_->readAll(300);
  const std::string& events = sim_->output();
  // The clock read succeeds without authentication, while GetDeviceInformation with the wrong
  // digest is refused with 400.
  EXPECT_NE(events.find("device=10.1.1.2 op=GetSystemDateAndTime auth=none status=200"), std::string::npos);
  EXPECT_NE(events.find("device=10.1.1.2 op=GetDeviceInformation auth=bad status=400"), std::string::npos);
}

}  // namespace
