// testbed: --sides 1
// The Upgrade click through CUpgradeCommand with the real TCP workers (CTcpUpgradeWorkers) and the
// real web-interface check against simulated devices: the package arrives byte for byte in each
// variant, the bar follows the worker's progress and phases only through the user-interface
// thread's ticks, and the endings are the panel's (complete look, or "Upload file failed!").
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipv4.h"
#include "telvane/netconfig/web_login.h"
#include "telvane/upgrade/tcp_upgrade_workers.h"
#include "tests/core/upgrade_test_harness.h"
#include "tests/netns/web_sim_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

using namespace telvane;
using namespace telvane::upgradetest;
using Clock = std::chrono::steady_clock;

std::string sha256Of(const std::string& path) { return testsupport::runCommand({"sha256sum", path}).out.substr(0, 64); }

// The window's state, with the web-interface check asked of the device itself.
struct DeviceHost : TestHost {
  int verifyWebLogin(const std::string& user, const std::string& password) override {
    webLogins.emplace_back(user, password);
    WebLoginInputs inputs{user, password, device.ipText, device.webPort, device.model};
    std::string token;
    return VerifyWebLogin(inputs, token, nullptr);
  }
};

UpgradeTimings fastTimings() {
  UpgradeTimings t;
  t.settleMs = 200;
  t.cycleMs = 40;
  t.boundPauseMs = 100;
  t.finalPauseMs = 50;
  t.stallLimitMs = 2000;
  return t;
}

const char* kFleet = R"([
  {"ip": "10.1.0.10", "mac": "00:1A:2B:00:01:10", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw"},
  {"ip": "10.1.0.11", "mac": "00:1A:2B:00:01:11", "type": 210, "reboot_ms": 0, "user": "vexar", "password": "pw",
   "progress_script": ["0", "30", "100"]},
  {"ip": "10.1.0.12", "mac": "00:1A:2B:00:01:12", "type": 260, "reboot_ms": 0, "user": "vexar", "password": "pw"},
  {"ip": "10.1.0.13", "mac": "00:1A:2B:00:01:13", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw",
   "upgrade_result": 7},
  {"ip": "10.1.0.14", "mac": "00:1A:2B:00:01:14", "type": 50, "reboot_ms": 0, "user": "vexar", "password": "pw"}
])";

class TcpUpgradeCommand : public webtest::SharedWebSimTest {
 protected:
  static void SetUpTestSuite() { startFleet(kFleet); }

  void SetUp() override {
    char dir[] = "/tmp/telvane-upgrade-cmd-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    package_ = dir_ + "/firmware.bin";
    static unsigned seed = 11;
    std::mt19937 random(seed++);  // a package of its own per test: the events are told apart
    std::ofstream out(package_, std::ios::binary);
    for (size_t i = 0; i < kPackageSize; ++i) out.put(static_cast<char>(random() & 0xFF));
  }
  void TearDown() override {
    command_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Selects the device as a row click does and clicks Upgrade; then plays the user-interface
  // thread (its queue and the ticks) until the command is idle again.
  void upgrade(const std::string& ip, const std::string& type, const std::string& password = "pw") {
    host_.device.oldIp = *platform::parseIpv4(ip);
    host_.device.ipText = ip;
    host_.device.webPort = "80";
    host_.device.type = type;
    frontEnd_.controls = {package_, "vexar", password};
    command_ = std::make_unique<CUpgradeCommand>(
        host_, frontEnd_, UpgradeMethods{std::make_shared<CTcpUpgradeWorkers>(fastTimings()), nullptr, nullptr});
    command_->onUpgradeClicked();
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while ((command_->busy() || frontEnd_.pending() > 0) && Clock::now() < limit) {
      frontEnd_.drain();
      if (frontEnd_.ticking) command_->onTick();
      std::this_thread::sleep_for(std::chrono::milliseconds(kUpgradeTickMs));
    }
    frontEnd_.drain();
    EXPECT_FALSE(command_->busy()) << ip << " did not end";
  }

  // The bar's active positions in a phase, each run of equal values once.
  std::vector<int> shown(const std::string& phase) const {
    std::vector<int> v;
    for (const std::string& e : frontEnd_.entries("progress:Active ")) {
      if (!e.ends_with(" " + phase)) continue;
      int position = std::stoi(e.substr(std::string("progress:Active ").size()));
      if (v.empty() || v.back() != position) v.push_back(position);
    }
    return v;
  }

  std::string receivedEvent(const std::string& ip, const char* variant) const {
    return "event upgrade-received device=" + ip + " variant=" + variant + " bytes=" + std::to_string(kPackageSize) +
           " sha256=" + sha256Of(package_);
  }

  static constexpr size_t kPackageSize = 2 * 1024 * 1024 + 333;
  std::string dir_;
  std::string package_;
  DeviceHost host_;
  RecordingFrontEnd frontEnd_{host_};
  std::unique_ptr<CUpgradeCommand> command_;
};

TEST_F(TcpUpgradeCommand, EachVariantUploadsThePackageAndEndsInTheCompleteLook) {
  struct Case {
    const char* ip;
    const char* type;
    const char* variant;
    const char* phaseAfterUpload;
  };
  for (const Case& c : {Case{"10.1.0.10", "300", "plain", "Reboot"}, Case{"10.1.0.11", "210", "prefixed", "Flashing"},
                        Case{"10.1.0.12", "260", "prefixed", "Reboot"}}) {
    frontEnd_.log.clear();
    upgrade(c.ip, c.type);
    EXPECT_TRUE(sim_->waitFor(receivedEvent(c.ip, c.variant))) << c.ip;
    // The web interface was asked first, with the panel's account.
    ASSERT_FALSE(host_.webLogins.empty());
    EXPECT_EQ(host_.webLogins.back(), (std::pair<std::string, std::string>{"vexar", "pw"}));

    // The bar climbs through the upload to 50, then follows the device to 100 in the next phase.
    // Ticks sample the counter, so not every value is seen (a fast link may carry the whole
    // package between two ticks), but none goes back.
    std::vector<int> upload = shown("Upload");
    EXPECT_TRUE(std::is_sorted(upload.begin(), upload.end())) << c.ip;
    for (int v : upload) EXPECT_LE(v, 50) << c.ip;
    std::vector<int> after = shown(c.phaseAfterUpload);
    ASSERT_FALSE(after.empty()) << c.ip << " showed nothing of its " << c.phaseAfterUpload << " phase";
    EXPECT_GE(after.front(), 50) << c.ip;
    EXPECT_LE(after.back(), 100) << c.ip;

    // The success ending: the complete look last, flags and inputs cleared, no message.
    ASSERT_FALSE(frontEnd_.log.empty());
    EXPECT_EQ(frontEnd_.entries("progress:").back(), "progress:Complete 100 None") << c.ip;
    EXPECT_TRUE(frontEnd_.entries("message:").empty()) << c.ip;
    EXPECT_EQ(frontEnd_.entries("write:").back(), "write:|vexar|") << c.ip;
    EXPECT_EQ(host_.upgradingFlag, 0);
    EXPECT_EQ(host_.requestedFlag, 0);
    EXPECT_FALSE(frontEnd_.ticking);
  }
}

TEST_F(TcpUpgradeCommand, FailuresEndWithUploadFileFailedAndAnEmptyBar) {
  struct Case {
    const char* name;
    const char* ip;
    const char* type;
    const char* password;
    std::vector<std::string> messages;
    bool uploaded;
  };
  const Case cases[] = {
      // The device's final reply carries result code 7.
      {"device result code", "10.1.0.13", "300", "pw", {"message:Upload file failed!"}, true},
      // Open-ended down-wait: the device never goes down, the progress stalls at 98.
      {"device never reboots", "10.1.0.14", "50", "pw", {"message:Upload file failed!"}, true},
      // The web interface refuses the password: nothing is uploaded.
      {"password refused", "10.1.0.10", "300", "wrong", {"message:Password error!"}, false},
  };
  for (const Case& c : cases) {
    frontEnd_.log.clear();
    const size_t before = sim_->process().output().size();
    upgrade(c.ip, c.type, c.password);
    EXPECT_EQ(frontEnd_.entries("message:"), c.messages) << c.name;
    if (c.uploaded) {
      EXPECT_TRUE(sim_->waitFor(receivedEvent(c.ip, "plain"))) << c.name;
      EXPECT_EQ(frontEnd_.entries("progress:").back(), "progress:Active 0 None") << c.name;
    } else {
      sim_->process().readAll(300);
      EXPECT_EQ(sim_->process().output().find("event upgrade-command device=" + std::string(c.ip), before),
                std::string::npos)
          << c.name;
    }
    EXPECT_EQ(host_.upgradingFlag, 0) << c.name;
    EXPECT_EQ(host_.requestedFlag, 0) << c.name;
  }
}

TEST_F(TcpUpgradeCommand, ShutdownDuringTheUploadStopsTheWorkerWithoutAnEnding) {
  host_.device.oldIp = *platform::parseIpv4("10.1.0.14");
  host_.device.ipText = "10.1.0.14";
  host_.device.type = "50";
  frontEnd_.controls = {package_, "vexar", "pw"};
  UpgradeTimings slow = fastTimings();
  slow.settleMs = 60000;  // the worker would sit in its reboot wait for a minute
  command_ = std::make_unique<CUpgradeCommand>(
      host_, frontEnd_, UpgradeMethods{std::make_shared<CTcpUpgradeWorkers>(slow), nullptr, nullptr});
  command_->onUpgradeClicked();
  ASSERT_TRUE(sim_->waitFor(receivedEvent("10.1.0.14", "plain"), 20000));
  const auto begin = Clock::now();
  command_->shutdown();
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(2));
  frontEnd_.drain();
  EXPECT_TRUE(frontEnd_.entries("message:").empty());
  EXPECT_TRUE(frontEnd_.entries("progress:Complete").empty());
}

}  // namespace
