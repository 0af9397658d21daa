// testbed: --sides 1
// Changes across clients: a change made with the third-party npm `onvif` client moves the
// simulated device and telvane-cli's next search lists it at its new address; a change made
// through Pellora is what the third-party client then reads from the device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "pellora/pellora.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;
using namespace std::chrono_literals;

namespace {

class CrossClient : public testing::Test {
 protected:
  // The test fails rather than skips when the client package is missing inside the testbed.
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
    nodeDir_ = testsupport::sourceDir() + "/tests/netns/node";
    ASSERT_TRUE(std::filesystem::exists(nodeDir_ + "/node_modules/onvif"))
        << "the npm onvif client is not installed: run scripts/setup.sh";
    fleet_ = "/tmp/onvif-cross-client-" + std::to_string(::getpid()) + ".json";
    // ONVIF only (no UDP discovery answers), so that the search lists what ONVIF tells it. The npm
    // client talks to a device at its new address as soon as SetNetworkInterfaces is answered, so
    // the device it changes takes the address at once.
    std::ofstream(fleet_) << R"({
      "interface": "eth0", "prefix_length": 16,
      "defaults": {"mask": "255.255.255.0", "gateway": "10.1.1.254", "dns": "10.1.1.253", "answers": "none",
                   "onvif_password": "s3cret", "onvif_auth": true, "onvif_clock_skew": -1800},
      "devices": [
        {"ip": "10.1.1.31", "mac": "00:1a:2b:00:03:31", "name": "First", "onvif_ip_at_once": true},
        {"ip": "10.1.1.32", "mac": "00:1a:2b:00:03:32", "name": "Second"}
      ]})";
    sim_ = std::make_unique<ChildProcess>(
        testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--interface", "eth0", "--fleet", fleet_}),
        true);
    ASSERT_TRUE(sim_->waitForOutput("ready", 10000)) << sim_->output();
  }
  void TearDown() override {
    // fleet_ is empty when SetUp skipped before setting it.
    if (!fleet_.empty()) ::unlink(fleet_.c_str());
  }

  // Prepends "node" and allows 60 s. On output that is not JSON, it records a failure and returns
  // an empty object, so later value() lookups fall back to their defaults.
  nlohmann::json node(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "node");
    auto r = testsupport::runCommand(argv, 60000);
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

TEST_F(CrossClient, ThirdPartyChangeIsListedByTheNextSearch) {
  nlohmann::json r =
      node({nodeDir_ + "/onvif_client_change.js", "--host", "10.1.1.31", "--port", "8000", "--user", "admin",
            "--password", "s3cret", "--address", "10.1.3.60", "--prefix", "16", "--gateway", "10.1.0.254"});
  for (const char* step : {"connect", "getNetworkInterfaces", "setNetworkDefaultGateway", "setNetworkInterfaces"})
    EXPECT_TRUE(r.value("steps", nlohmann::json::object()).value(step, nlohmann::json::object()).value("ok", false))
        << step << " " << r.dump();
  // The default is true, so a missing key fails.
  EXPECT_EQ(r.value("rebootNeeded", true), false) << r.dump();
  // Waits for the simulator to confirm the move before searching, or the search could still see
  // the old address.
  ASSERT_TRUE(sim_->waitForOutput("network-changed via=onvif old=10.1.1.31 ip=10.1.3.60 mask=255.255.0.0", 5000))
      << sim_->output();

  auto search = testsupport::runCommand(
      {testsupport::binDir() + "telvane-cli", "search", "--mode", "new", "--wait", "1000", "--json"}, 60000);
  ASSERT_EQ(search.exitCode, 0) << search.out;
  std::set<std::string> addresses;
  for (const auto& row : nlohmann::json::parse(search.out)) {
    addresses.insert(row["IP address"].get<std::string>());
    if (row["IP address"] == "10.1.3.60") {
      EXPECT_EQ(row["Type"], "900") << row.dump();
    }
  }
  EXPECT_EQ(addresses, (std::set<std::string>{"10.1.3.60", "10.1.1.32"})) << search.out;
}

// code stays 0 until the first event, which is what the wait predicate tests. Each event
// overwrites it.
struct LoginWait {
  std::mutex lock;
  std::condition_variable wake;
  int32_t code = 0;
  static void onEvent(int32_t, int32_t code, intptr_t, void* user) {
    auto* self = static_cast<LoginWait*>(user);
    std::lock_guard guard(self->lock);
    self->code = code;
    self->wake.notify_all();
  }
};

TEST_F(CrossClient, PelloraChangeIsWhatTheThirdPartyClientReads) {
  // This fixture does not start the library, so the test brackets its own Startup and Cleanup.
  ZT_NET_Startup();
  ZT_NET_SetWaitTime(2, 0, 10);
  LoginWait login;
  // Zero-initialised so the copied strings stay NUL-terminated in their fields.
  ZT_NET_CLIENTINFO info{};
  std::strcpy(info.address, "10.1.1.32");
  info.port = 8000;
  std::strcpy(info.user, "admin");
  std::strcpy(info.password, "s3cret");
  info.userData = &login;
  info.callback = LoginWait::onEvent;
  const int32_t handle = ZT_NET_Login(&info);
  ASSERT_NE(handle, 0);
  {
    std::unique_lock guard(login.lock);
    ASSERT_TRUE(login.wake.wait_for(guard, 10s, [&] { return login.code != 0; }));
    ASSERT_EQ(login.code, ZT_NET_EVENT_LOGIN_OK) << sim_->output();
  }
  // In a change, addressBlock carries only the new IP.
  OnvifResult change{};
  std::strcpy(change.addressBlock, "10.1.3.61");
  std::strcpy(change.netmask, "255.255.255.0");
  std::strcpy(change.gateway, "10.1.3.254");
  std::strcpy(change.dns, "10.1.3.253");
  change.httpPort = 8000;
  // Both calls report success as 1.
  EXPECT_EQ(ZT_NET_SetNetParam(handle, &change), 1);
  EXPECT_EQ(ZT_NET_Logout(handle), 1);
  ZT_NET_Cleanup();
  ASSERT_TRUE(sim_->waitForOutput("network-changed via=onvif old=10.1.1.32 ip=10.1.3.61", 5000)) << sim_->output();

  // The client discovers again and reads every device; Second must now answer at its new address.
  nlohmann::json doc =
      node({nodeDir_ + "/onvif_client_check.js", "--timeout", "2000", "--user", "admin", "--password", "s3cret"});
  nlohmann::json second;
  for (const auto& d : doc.value("devices", nlohmann::json::array()))
    if (d.value("name", "") == "Second") second = d;
  ASSERT_FALSE(second.is_null()) << doc.dump();
  EXPECT_EQ(second["xaddr"], "http://10.1.3.61:8000/onvif/device_service");
  EXPECT_EQ(second["iface"]["address"], "10.1.3.61");
  EXPECT_EQ(second["iface"]["prefixLength"], 24);
  EXPECT_EQ(second["iface"]["dhcp"], false);
  EXPECT_EQ(second["gateway"], "10.1.3.254");
  EXPECT_EQ(second["dns"], nlohmann::json::array({"10.1.3.253"}));
}

}  // namespace
