// testbed: --sides 2
// The batch upgrade against simulated devices: every device runs the panel's upgrade command in a
// session of its own, with the real TCP workers, the real web-interface check and the real Quillet
// and Brennic adapters. Side 1 holds devices that never reboot (a reboot takes its whole side
// down); side 2 one device that really reboots, so its own up-wait must follow it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipv4.h"
#include "telvane/command/library_timing.h"
#include "telvane/libraries/brennic_library.h"
#include "telvane/libraries/quillet_library.h"
#include "telvane/netconfig/web_login.h"
#include "telvane/outside/quillet.h"
#include "telvane/upgrade/batch_upgrade.h"
#include "telvane/upgrade/tcp_upgrade_workers.h"
#include "tests/netns/web_sim_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

using namespace telvane;
using namespace std::chrono_literals;

std::string sha256Of(const std::string& path) { return testsupport::runCommand({"sha256sum", path}).out.substr(0, 64); }

// Short pauses and stall limit, in milliseconds, for the TCP workers, so that a batch of simulated
// devices ends well inside runBatch's 90-second cap.
UpgradeTimings fastTimings() {
  UpgradeTimings t;
  t.settleMs = 200;
  t.cycleMs = 40;
  t.boundPauseMs = 100;
  t.finalPauseMs = 50;
  t.stallLimitMs = 2000;
  return t;
}

// Method factory handed to CBatchUpgrade with deviceWebLogin: it builds a fresh TCP worker set
// with the fast timings, a Quillet library bound to the given message target and login sessions,
// and a Brennic library.
UpgradeMethods fastMethods(IMessageTarget& target, LoginSessions& sessions) {
  UpgradeMethods methods;
  methods.tcp = std::make_shared<CTcpUpgradeWorkers>(fastTimings());
  methods.quillet = std::make_shared<CQuilletLibrary>(target, sessions);
  methods.brennic = std::make_shared<CBrennicLibrary>();
  return methods;
}

// Web-interface check used by the batch before an upload: it passes the device's address, web port
// and model with the batch's credentials to VerifyWebLogin and returns its result, dropping the
// token.
int deviceWebLogin(const SelectedDevice& device, const std::string& user, const std::string& password) {
  WebLoginInputs inputs{user, password, device.ipText, device.webPort, device.model};
  std::string token;
  return VerifyWebLogin(inputs, token, nullptr);
}

// The address is dereferenced straight from parseIpv4, so every caller passes a valid dotted quad;
// the web port is always 80 and the firmware defaults to one fixed version.
SelectedDevice device(const std::string& ip, const std::string& type, const std::string& firmware = "V5.1.28.5") {
  SelectedDevice d;
  d.oldIp = *platform::parseIpv4(ip);
  d.ipText = ip;
  d.webPort = "80";
  d.type = type;
  d.firmware = firmware;
  return d;
}

// The most uploads that were in progress at once, as the simulator saw them: each starts with an
// accepted "upgrade-command" event and ends with "upgrade-received" or "upgrade-incomplete".
int peakUploads(const std::string& simOutput) {
  std::istringstream in(simOutput);
  std::set<std::string> open;
  size_t peak = 0;
  auto deviceOf = [](const std::string& line) {
    const size_t p = line.find("device=") + 7;
    return line.substr(p, line.find(' ', p) - p);
  };
  // The set is keyed by device, so a second accepted command for a device already open counts
  // once. Example: accepted for A, accepted for B, received for A, accepted for C gives sizes 1,
  // 2, 1, 2 and a peak of 2.
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("event upgrade-command ") && line.ends_with(" accepted=1")) open.insert(deviceOf(line));
    if (line.starts_with("event upgrade-received ") || line.starts_with("event upgrade-incomplete "))
      open.erase(deviceOf(line));
    peak = std::max(peak, open.size());
  }
  return static_cast<int>(peak);
}

// Random firmware file in a temp directory of its own, with its digest; the directory and file are
// removed when the object is destroyed.
class Package {
 public:
  Package(size_t size, unsigned seed) {
    char dir[] = "/tmp/telvane-batch-XXXXXX";
    if (::mkdtemp(dir)) dir_ = dir;
    // No "_" in the name: it fits any firmware on the Brennic path.
    path_ = dir_ + "/firmware.bin";
    std::mt19937 random(seed);
    std::ofstream out(path_, std::ios::binary);
    // One low byte per generator output, so the same seed and size always give the same bytes and
    // the same digest.
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(random() & 0xFF));
    out.close();
    sha_ = sha256Of(path_);
  }
  ~Package() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }
  const std::string& sha() const { return sha_; }

 private:
  std::string dir_;
  std::string path_;
  std::string sha_;
};

// Writes the device list into a temp fleet file on eth0 with a /16 prefix, brings eth0 up on the
// given side, starts the device simulator there and waits up to 15 seconds for its ready line.
class Fleet {
 public:
  Fleet(int side, const std::string& devicesJson) {
    char path[] = "/tmp/telvane-batch-fleet-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) ::close(fd);
    path_ = path;
    std::ofstream(path_) << R"({"interface": "eth0", "prefix_length": 16, "devices": )" << devicesJson << "}";
    testsupport::runCommand(testsupport::inSide(side, {"ip", "link", "set", "eth0", "up"}));
    sim_ = std::make_unique<testsupport::ChildProcess>(
        testsupport::inSide(side, {testsupport::binDir() + "telvane-devsim", "--fleet", path_}), true);
    // Tests assert on this and print the simulator output when it is false.
    ready_ = sim_->waitForOutput("ready devices=", 15000);
  }
  ~Fleet() {
    // The simulator is reset before its fleet file is unlinked.
    sim_.reset();
    ::unlink(path_.c_str());
  }
  bool ready() const { return ready_; }
  bool waitFor(const std::string& text, int timeoutMs = 5000) { return sim_->waitForOutput(text, timeoutMs); }
  // Pulls in pending simulator output before returning the whole log so far; the reference stays
  // tied to sim_ and grows with later calls.
  const std::string& output() {
    sim_->readAll(200);
    return sim_->output();
  }

 private:
  std::string path_;
  std::unique_ptr<testsupport::ChildProcess> sim_;
  bool ready_ = false;
};

// Quillet is started as the window starts it.
class QuilletStarted {
 public:
  // Sets up the Quillet library with the library's wait, login-attempt and retry constants. The
  // first test declares it before the Fleets and the batch, so cleanup runs only after they are
  // gone.
  QuilletStarted() {
    QV_NET_Startup();
    QV_NET_SetWaitTime(kLibraryWaitSeconds, kLibraryLoginAttempts, kLibraryRetrySeconds);
  }
  ~QuilletStarted() { QV_NET_Cleanup(); }
};

class BatchUpgradeSim : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  }

  // When two statuses share an address, the later one wins.
  static std::map<std::string, BatchDeviceStatus> byAddress(const std::vector<BatchDeviceStatus>& all) {
    std::map<std::string, BatchDeviceStatus> out;
    for (const BatchDeviceStatus& s : all) out[s.address] = s;
    return out;
  }

  // Runs a batch to its end, checking on the way that the runner never has more than `parallel`
  // devices running and that progress only moves forward while a device runs.
  std::vector<BatchDeviceStatus> runBatch(std::vector<SelectedDevice> devices, const std::string& package, int parallel,
                                          const std::string& password = "pw") {
    // The values are the package path, the user and the password, in that order; every device in
    // the batch gets the same three.
    BatchUpgradeRequest request;
    request.devices = std::move(devices);
    request.values = {package, "vexar", password};
    request.parallel = parallel;
    CBatchUpgrade batch(std::move(request), {fastMethods, deviceWebLogin});
    batch.start();
    std::map<std::string, int> lastPercent;
    uint64_t seen = 0;
    // The cap stops the loop if the batch hangs, so the finished() expectation fails instead of
    // the test blocking.
    const auto limit = std::chrono::steady_clock::now() + 90s;
    while (!batch.finished() && std::chrono::steady_clock::now() < limit) {
      // Passes the last change counter seen and keeps the one returned, waking on a change or
      // after 100 ms.
      seen = batch.waitForChange(seen, 100ms);
      int running = 0;
      for (const BatchDeviceStatus& s : batch.snapshot()) {
        if (s.state != BatchDeviceState::Running) continue;
        ++running;
        // An address seen for the first time compares against 0, the map's default.
        EXPECT_GE(s.percent, lastPercent[s.address]) << s.address << " went back";
        lastPercent[s.address] = s.percent;
      }
      // This only samples; peakRunning below also covers moments between samples.
      EXPECT_LE(running, parallel);
    }
    EXPECT_TRUE(batch.finished()) << "the batch did not end";
    EXPECT_LE(batch.peakRunning(), parallel);
    // Kept in fields so the test can check the peak and the totals after the call returns.
    peak_ = batch.peakRunning();
    summary_ = batch.summary();
    return batch.snapshot();
  }

  int peak_ = 0;
  BatchSummary summary_;
};

TEST_F(BatchUpgradeSim, EveryDeviceEndsOnItsOwnWhileAtMostNRunAtOnce) {
  QuilletStarted quillet;
  Fleet side1(1, R"([
    {"ip": "10.1.0.10", "mac": "00:1A:2B:00:01:10", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw"},
    {"ip": "10.1.0.11", "mac": "00:1A:2B:00:01:11", "type": 210, "reboot_ms": 0, "user": "vexar", "password": "pw",
     "progress_script": [0, 40, 100]},
    {"ip": "10.1.0.12", "mac": "00:1A:2B:00:01:12", "type": 260, "reboot_ms": 0, "user": "vexar", "password": "pw"},
    {"ip": "10.1.0.13", "mac": "00:1A:2B:00:01:13", "type": 300, "reboot_ms": 0, "user": "vexar",
     "password": "another"},
    {"ip": "10.1.0.14", "mac": "00:1A:2B:00:01:14", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw",
     "upgrade_first_reply": ""},
    {"ip": "10.1.0.15", "mac": "00:1A:2B:00:01:15", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw",
     "upgrade_result": 7},
    {"ip": "10.1.0.16", "mac": "00:1A:2B:00:01:16", "type": 550, "quillet": true, "quillet_user": "vexar",
     "quillet_password": "pw", "quillet_progress": [10, 60, 100], "quillet_step_ms": 100},
    {"ip": "10.1.0.17", "mac": "00:1A:2B:00:01:17", "type": 850, "quillet": true, "quillet_user": "vexar",
     "quillet_password": "pw", "quillet_step_ms": 50},
    {"ip": "10.1.0.18", "mac": "00:1A:2B:00:01:18", "type": 150, "user": "vexar", "password": "pw",
     "brennic": true, "brennic_user": "vexar", "brennic_password": "pw"},
    {"ip": "10.1.0.19", "mac": "00:1A:2B:00:01:19", "type": 950}
  ])");
  ASSERT_TRUE(side1.ready()) << side1.output();
  Fleet side2(2, R"([
    {"ip": "10.2.0.20", "mac": "00:1A:2B:00:02:20", "type": 300, "user": "vexar", "password": "pw",
     "reboot_after_ms": 0, "reboot_ms": 2500}
  ])");
  ASSERT_TRUE(side2.ready()) << side2.output();
  const Package package(1024 * 1024 + 77, 5);

  std::vector<SelectedDevice> devices;
  // Each entry holds an address and the type sent for that device, split on the space.
  for (const char* entry :
       {"10.2.0.20 300", "10.1.0.10 300", "10.1.0.11 210", "10.1.0.12 260", "10.1.0.13 300", "10.1.0.14 300",
        "10.1.0.15 300", "10.1.0.16 550", "10.1.0.17 850", "10.1.0.18 150", "10.1.0.19 950"}) {
    std::istringstream in(entry);
    std::string ip, type;
    in >> ip >> type;
    devices.push_back(device(ip, type));
  }
  // Eleven devices with three slots, so most of them have to wait for a slot.
  const auto status = byAddress(runBatch(devices, package.path(), 3));

  // Each device's ending is the single command's: success, or its message box text.
  const std::map<std::string, std::string> failures = {
      {"10.1.0.13", "Password error!"},      // the web interface refuses the password
      {"10.1.0.14", "Upload file failed!"},  // the receiver closes after the command
      {"10.1.0.15", "Upload file failed!"},  // the device reports code 7
      {"10.1.0.19", "Onvif Device does not support to upgrade!!"},
  };
  // A device listed in failures must fail with exactly that message text. Every other device must
  // succeed at 100 percent with an empty result.
  for (const auto& [ip, s] : status) {
    auto failure = failures.find(ip);
    if (failure == failures.end()) {
      EXPECT_EQ(s.state, BatchDeviceState::Succeeded) << ip << ": " << s.result;
      EXPECT_EQ(s.percent, 100) << ip;
      EXPECT_EQ(s.result, "") << ip;
    } else {
      EXPECT_EQ(s.state, BatchDeviceState::Failed) << ip;
      EXPECT_EQ(s.result, failure->second) << ip;
    }
  }
  // Seven is the eleven devices less the four expected failures.
  EXPECT_EQ(summary_.succeeded, 7);
  EXPECT_EQ(summary_.failed, 4);
  EXPECT_TRUE(summary_.finished);
  // Enough devices were waiting for every slot to be used.
  EXPECT_EQ(peak_, 3);

  // The package arrived byte for byte wherever it was accepted, over each device's own path.
  const std::string bytes = " bytes=" + std::to_string(1024 * 1024 + 77) + " sha256=" + package.sha();
  for (const char* received :
       {"upgrade-received device=10.1.0.10 variant=plain",
        "upgrade-received device=10.1.0.11 "
        "variant=prefixed",
        "upgrade-received device=10.1.0.12 variant=prefixed", "upgrade-received device=10.1.0.15 variant=plain"})
    EXPECT_NE(side1.output().find(std::string("event ") + received + bytes), std::string::npos) << received;
  // The library paths report the file name, the size, the digest and an intact flag.
  for (const char* library :
       {"quillet-upload device=10.1.0.16", "quillet-upload device=10.1.0.17", "brennic-upload device=10.1.0.18"})
    EXPECT_NE(side1.output().find(std::string("event ") + library + " name=firmware.bin" + bytes + " intact=1"),
              std::string::npos)
        << library << "\n"
        << side1.output();
  EXPECT_EQ(side1.output().find("upgrade-command device=10.1.0.13"), std::string::npos) << "refused before any upload";
  // This bounds concurrency as the devices saw it, apart from the runner's own count.
  EXPECT_LE(peakUploads(side1.output()), 3);

  // The rebooting device was followed until it answered again.
  EXPECT_TRUE(side2.waitFor("event upgrade-received device=10.2.0.20 variant=plain" + bytes)) << side2.output();
  EXPECT_NE(side2.output().find("event reboot-end device=10.2.0.20"), std::string::npos)
      << "the up-wait ended before the device was back\n"
      << side2.output();
}

// The same five devices run three times, with 1, 2 and 5 slots, against one simulator whose output
// keeps growing.
TEST_F(BatchUpgradeSim, TheParallelCountBoundsTheUploadsTheDevicesSee) {
  Fleet side1(1, R"([
    {"ip": "10.1.0.30", "mac": "00:1A:2B:00:01:30", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw"},
    {"ip": "10.1.0.31", "mac": "00:1A:2B:00:01:31", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw"},
    {"ip": "10.1.0.32", "mac": "00:1A:2B:00:01:32", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw"},
    {"ip": "10.1.0.33", "mac": "00:1A:2B:00:01:33", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw"},
    {"ip": "10.1.0.34", "mac": "00:1A:2B:00:01:34", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw"}
  ])");
  ASSERT_TRUE(side1.ready()) << side1.output();
  // Large enough that uploads overlap whenever more than one may run.
  const Package package(8 * 1024 * 1024, 9);
  std::vector<SelectedDevice> devices;
  for (int i = 30; i <= 34; ++i) devices.push_back(device("10.1.0." + std::to_string(i), "300"));

  size_t offset = 0;
  for (int parallel : {1, 2, 5}) {
    const auto status = runBatch(devices, package.path(), parallel);
    EXPECT_EQ(summary_.succeeded, 5) << "parallel " << parallel;
    // With five devices waiting, every slot is taken, so the peak equals the parallel count each
    // time.
    EXPECT_EQ(peak_, parallel);
    const std::string& out = side1.output();
    // Only the output since the previous run is checked. For example, if run 1 left 4000 bytes,
    // run 2 is checked from offset 4000.
    const std::string run = out.substr(offset);
    offset = out.size();
    EXPECT_LE(peakUploads(run), parallel) << run;
    for (int i = 30; i <= 34; ++i)
      EXPECT_NE(run.find("event upgrade-received device=10.1.0." + std::to_string(i) +
                         " variant=plain bytes=" + std::to_string(8 * 1024 * 1024) + " sha256=" + package.sha()),
                std::string::npos)
          << "parallel " << parallel << ": 10.1.0." << i;
  }
}

// One slot and a device whose progress stops at 10 percent, so it holds the slot and the other two
// wait until the cancel.
TEST_F(BatchUpgradeSim, CancelStopsTheRunningDeviceAndSkipsTheWaitingOnes) {
  Fleet side1(1, R"([
    {"ip": "10.1.0.40", "mac": "00:1A:2B:00:01:40", "type": 210, "reboot_ms": 0, "user": "vexar", "password": "pw",
     "progress_script": [0, 10]},
    {"ip": "10.1.0.41", "mac": "00:1A:2B:00:01:41", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw"},
    {"ip": "10.1.0.42", "mac": "00:1A:2B:00:01:42", "type": 300, "reboot_ms": 0, "user": "vexar", "password": "pw"}
  ])");
  ASSERT_TRUE(side1.ready()) << side1.output();
  const Package package(100 * 1000, 3);
  BatchUpgradeRequest request;
  request.devices = {device("10.1.0.40", "210"), device("10.1.0.41", "300"), device("10.1.0.42", "300")};
  request.values = {package.path(), "vexar", "pw"};
  request.parallel = 1;
  CBatchUpgrade batch(std::move(request), {fastMethods, deviceWebLogin});
  batch.start();
  // The first device's flashing never reaches 100: it holds its slot until the cancel.
  ASSERT_TRUE(side1.waitFor("event upgrade-received device=10.1.0.40"));
  // Cancelling only after the first upload has arrived guarantees the first device is running
  // while the other two are still waiting.
  batch.cancel();
  ASSERT_TRUE(batch.waitFinished(10s));
  const auto status = byAddress(batch.snapshot());
  EXPECT_EQ(status.at("10.1.0.40").state, BatchDeviceState::Failed);
  // The running device ends as Failed with the cancel text; the waiting ones become Skipped and
  // never get an upgrade command.
  EXPECT_EQ(status.at("10.1.0.40").result, batch_text::kCancelled);
  for (const char* ip : {"10.1.0.41", "10.1.0.42"}) {
    EXPECT_EQ(status.at(ip).state, BatchDeviceState::Skipped) << ip;
    EXPECT_EQ(side1.output().find(std::string("upgrade-command device=") + ip), std::string::npos) << ip;
  }
  const BatchSummary summary = batch.summary();
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(summary.skipped, 2);
}

}  // namespace
