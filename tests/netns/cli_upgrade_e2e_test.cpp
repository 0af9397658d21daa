// testbed: --sides 2
// telvane-cli upgrade as the user runs it, against simulated devices in the test bed: it searches,
// selects the device by its address and upgrades it over the method its type code calls for. The
// package must arrive byte for byte (the simulator logs its SHA-256), the reboot must be followed,
// message box texts come on stdout and progress on stderr, and the exit code tells the ending.
// Side 1 holds one device at a time, since its reboot takes the whole side down; side 2 devices
// that never reboot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

using testsupport::ChildProcess;
using Clock = std::chrono::steady_clock;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::vector<std::string> outLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

class Scratch {
 public:
  Scratch() {
    char dir[] = "/tmp/telvane-cli-upgrade-XXXXXX";
    if (::mkdtemp(dir)) dir_ = dir;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // A package of random bytes; its SHA-256 as sha256sum prints it.
  std::string package(const std::string& name, size_t size, unsigned seed) const {
    std::mt19937 random(seed);
    std::ofstream out(path(name), std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(random() & 0xFF));
    return path(name);
  }

 private:
  std::string dir_;
};

std::string sha256Of(const std::string& path) { return testsupport::runCommand({"sha256sum", path}).out.substr(0, 64); }

class Simulator {
 public:
  Simulator(int side, const Scratch& scratch, const std::string& devicesJson) {
    const std::string fleet = scratch.path("fleet-" + std::to_string(counter_++) + ".json");
    std::ofstream(fleet) << R"({"interface": "eth0", "prefix_length": 16, "devices": )" << devicesJson << "}";
    // A simulator killed during a reboot leaves the side's link down.
    testsupport::runCommand(testsupport::inSide(side, {"ip", "link", "set", "eth0", "up"}));
    process_ = std::make_unique<ChildProcess>(
        testsupport::inSide(side, {testsupport::binDir() + "telvane-devsim", "--fleet", fleet}), true);
    ready_ = process_->waitForOutput("ready devices=", 15000);
  }
  bool ready() const { return ready_; }
  ChildProcess& process() { return *process_; }
  bool waitFor(const std::string& text, int timeoutMs = 5000) { return process_->waitForOutput(text, timeoutMs); }
  // The output so far, after a short read of what is still coming.
  const std::string& output() {
    process_->readAll(200);
    return process_->output();
  }

 private:
  static inline int counter_ = 0;
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

CliRun upgrade(std::vector<std::string> args, const Scratch& scratch) {
  static int runs = 0;
  const std::string errFile = scratch.path("stderr-" + std::to_string(runs++) + ".txt");
  std::string command = "exec \"$0\" upgrade --wait 1000";
  std::vector<std::string> argv = {"sh", "-c", "", testsupport::binDir() + "telvane-cli"};
  for (size_t i = 0; i < args.size(); ++i) {
    command += " \"$" + std::to_string(i + 1) + "\"";
    argv.push_back(args[i]);
  }
  command += " 2>" + errFile;
  argv[2] = command;
  auto r = testsupport::runCommand(argv, 240000);
  CliRun run{r.exitCode, r.out, ""};
  std::ifstream in(errFile);
  run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

// The percentages of the stderr lines "progress N% PHASE" for one phase.
std::vector<int> progressLines(const std::string& err, const std::string& phase) {
  std::vector<int> values;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("progress ") || !line.ends_with("% " + phase)) continue;
    if (line.ends_with(" " + phase)) values.push_back(std::stoi(line.substr(9)));
  }
  return values;
}

class CliUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  }
  Scratch scratch_;
};

// ---- TCP variants, each on a device that really reboots ----

TEST_F(CliUpgrade, EachTcpVariantUploadsThePackageAndFollowsTheReboot) {
  struct Case {
    const char* name;
    const char* device;  // fleet entry
    const char* variant;
    const char* afterUpload;  // the phase the bar shows after the upload
    bool rebootEndsBeforeExit;
  };
  const Case cases[] = {
      // Variant 1, up-wait: the device is away when the first ping goes out, and back later.
      {"variant 1, type 300", R"({"ip": "10.1.0.30", "mac": "00:1A:2B:00:01:30", "type": 300,
         "user": "vexar", "password": "pw", "reboot_after_ms": 0, "reboot_ms": 8000})",
       "plain", "reboot", true},
      // Variant 1, open-ended down-wait: the device answers a few pings, then goes down.
      {"variant 1, type 50", R"({"ip": "10.1.0.31", "mac": "00:1A:2B:00:01:31", "type": 50,
         "user": "vexar", "password": "pw", "reboot_after_ms": 8000, "reboot_ms": 3000})",
       "plain", "reboot", false},
      // Variant 2: the device's flashing progress over HTTP up to 100, then its reboot.
      {"variant 2, type 210", R"({"ip": "10.1.0.32", "mac": "00:1A:2B:00:01:32", "type": 210,
         "user": "vexar", "password": "pw", "progress_script": [0, 20, 60, 100], "reboot_after_ms": 6000,
         "reboot_ms": 2000})",
       "prefixed", "flashing", false},
      // Variant 3, bounded down-wait.
      {"variant 3, type 260", R"({"ip": "10.1.0.33", "mac": "00:1A:2B:00:01:33", "type": 260,
         "user": "vexar", "password": "pw", "reboot_after_ms": 8000, "reboot_ms": 3000})",
       "prefixed", "reboot", false},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    Simulator sim(1, scratch_, std::string("[") + c.device + "]");
    ASSERT_TRUE(sim.ready()) << c.name << sim.output();
    const std::string ip = std::string(c.device).substr(8, 9);
    const size_t size = 1024 * 1024 + seed * 1000;
    const std::string package = scratch_.package("fw-" + std::to_string(seed), size, seed);
    ++seed;
    CliRun r = upgrade({"--select", ip, "--file", package, "--password", "pw"}, scratch_);
    EXPECT_EQ(r.exitCode, 0) << c.name << "\nstdout:\n" << r.out << "\nstderr:\n" << r.err;
    EXPECT_EQ(r.out, "") << c.name << ": no message box on success";
    // Byte for byte.
    EXPECT_TRUE(sim.waitFor("event upgrade-received device=" + ip + " variant=" + c.variant +
                            " bytes=" + std::to_string(size) + " sha256=" + sha256Of(package)))
        << c.name << sim.output();
    // Progress on stderr: one line per ten percent, in the phases the device went through.
    std::vector<int> after = progressLines(r.err, c.afterUpload);
    ASSERT_FALSE(after.empty()) << c.name << "\n" << r.err;
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end())) << c.name << "\n" << r.err;
    EXPECT_GE(after.front(), 50) << c.name;
    EXPECT_NE(r.err.find("progress 100% done\n"), std::string::npos) << c.name << "\n" << r.err;
    // The reboot really happened, and the up-wait saw it end before it declared success.
    EXPECT_TRUE(sim.waitFor("event reboot-start device=" + ip, 15000)) << c.name;
    if (c.rebootEndsBeforeExit) {
      EXPECT_NE(sim.output().find("event reboot-end device=" + ip), std::string::npos) << c.name;
    }
  }
}

// ---- failures: message on stdout, exit code ----

TEST_F(CliUpgrade, FailuresPrintTheMessageBoxTextAndExitWithTheirCodes) {
  Simulator sim(2, scratch_, R"([
    {"ip": "10.2.0.40", "mac": "00:1A:2B:00:02:40", "type": 300, "user": "vexar", "password": "pw",
     "reboot_ms": 0, "upgrade_result": 7},
    {"ip": "10.2.0.41", "mac": "00:1A:2B:00:02:41", "type": 300, "user": "vexar", "password": "pw", "reboot_ms": 0},
    {"ip": "10.2.0.42", "mac": "00:1A:2B:00:02:42", "type": 950, "reboot_ms": 0}
  ])");
  ASSERT_TRUE(sim.ready()) << sim.output();
  const std::string package = scratch_.package("fw.bin", 20000, 9);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"device reports code 7",
       {"--select", "10.2.0.40", "--file", package, "--password", "pw"},
       1,
       {"Upload file failed!"}},
      {"password refused", {"--select", "10.2.0.41", "--file", package, "--password", "nope"}, 1, {"Password error!"}},
      {"empty password", {"--select", "10.2.0.41", "--file", package}, 1, {"Password error!"}},
      {"not the administrator",
       {"--select", "10.2.0.41", "--file", package, "--user", "Vexar", "--password", "pw"},
       1,
       {"Please enter the administrator account!"}},
      {"no such package",
       {"--select", "10.2.0.41", "--file", scratch_.path("missing.bin"), "--password", "pw"},
       1,
       {"Invalid uploading file!"}},
      {"ONVIF type code",
       {"--select", "10.2.0.42", "--file", package, "--password", "pw"},
       1,
       {"Onvif Device does not support to upgrade!!"}},
      {"no row with that address", {"--select", "10.2.0.99", "--file", package, "--password", "pw"}, 3, {}},
      {"address that is no address", {"--select", "10.2.0", "--file", package}, 2, {}},
      {"no package named", {"--select", "10.2.0.41"}, 2, {}},
      {"unknown mode", {"--select", "10.2.0.41", "--file", package, "--mode", "middle"}, 2, {}},
  };
  for (const Case& c : cases) {
    CliRun r = upgrade(c.args, scratch_);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.outLines(), c.out) << c.name;
  }
  // Only the device that reported code 7 received anything; the refusals sent nothing.
  const std::string& out = sim.output();
  EXPECT_NE(out.find("event upgrade-received device=10.2.0.40 "), std::string::npos);
  EXPECT_EQ(out.find("event upgrade-command device=10.2.0.41"), std::string::npos);
  EXPECT_EQ(out.find("event upgrade-command device=10.2.0.42"), std::string::npos);
}

// ---- the device libraries ----

TEST_F(CliUpgrade, QuilletAndBrennicDevicesAreUpgradedThroughTheirLibraries) {
  Simulator sim(2, scratch_, R"([
    {"ip": "10.2.0.60", "mac": "00:1A:2B:00:02:60", "type": 550, "quillet": true, "quillet_user": "vexar",
     "quillet_password": "pw", "quillet_progress": [10, 60, 100], "quillet_step_ms": 100},
    {"ip": "10.2.0.61", "mac": "00:1A:2B:00:02:61", "type": 850, "quillet": true, "quillet_user": "vexar",
     "quillet_password": "pw", "quillet_step_ms": 50},
    {"ip": "10.2.0.62", "mac": "00:1A:2B:00:02:62", "type": 150, "user": "vexar", "password": "pw",
     "firmware": "V5.1.28.5", "brennic": true, "brennic_user": "vexar", "brennic_password": "pw"}
  ])");
  ASSERT_TRUE(sim.ready()) << sim.output();
  struct Case {
    const char* ip;
    const char* library;
    const char* loginEvent;  // what the device saw of the login
  };
  unsigned seed = 40;
  for (const Case& c : {Case{"10.2.0.60", "quillet", "event quillet-login device=10.2.0.60 user=vexar flag=0 "},
                        Case{"10.2.0.61", "quillet", "event quillet-login device=10.2.0.61 user=vexar flag=1 "},
                        Case{"10.2.0.62", "brennic", "event brennic-login device=10.2.0.62 user=vexar result=ok"}}) {
    const size_t size = 700 * 1000 + seed;
    // Brennic checks the name against the firmware version: a name without "_" always fits.
    const std::string package = scratch_.package("package" + std::to_string(seed) + ".bin", size, seed);
    ++seed;
    CliRun r = upgrade({"--select", c.ip, "--file", package, "--password", "pw"}, scratch_);
    EXPECT_EQ(r.exitCode, 0) << c.ip << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "") << c.ip;
    EXPECT_TRUE(sim.waitFor(c.loginEvent)) << c.ip << sim.output();
    const std::string name = package.substr(package.rfind('/') + 1);
    EXPECT_TRUE(sim.waitFor(std::string("event ") + c.library + "-upload device=" + c.ip + " name=" + name +
                            " bytes=" + std::to_string(size) + " sha256=" + sha256Of(package) + " intact=1"))
        << c.ip << sim.output();
    // Quillet's notices each reach the bar; Brennic's percentage is sampled by the ticks, and a
    // package this small may be through before the first one.
    if (std::string(c.library) == "quillet") {
      EXPECT_FALSE(progressLines(r.err, "upload").empty()) << c.ip << "\n" << r.err;
    }
    EXPECT_TRUE(r.err.ends_with("progress 100% done\n")) << c.ip << "\n" << r.err;
  }
}

TEST_F(CliUpgrade, LibraryFailuresPrintTheirMessages) {
  Simulator sim(2, scratch_, R"([
    {"ip": "10.2.0.70", "mac": "00:1A:2B:00:02:70", "type": 600, "quillet": true, "quillet_login": "refuse"},
    {"ip": "10.2.0.71", "mac": "00:1A:2B:00:02:71", "type": 600, "quillet": true, "quillet_user": "vexar",
     "quillet_password": "pw", "quillet_result": "fail", "quillet_progress": [20], "quillet_step_ms": 50},
    {"ip": "10.2.0.72", "mac": "00:1A:2B:00:02:72", "type": 120, "user": "vexar", "password": "pw",
     "firmware": "V5.1.28.5", "brennic": true, "brennic_user": "vexar", "brennic_password": "pw",
     "brennic_result": "fail"},
    {"ip": "10.2.0.73", "mac": "00:1A:2B:00:02:73", "type": 120, "user": "vexar", "password": "pw",
     "firmware": "V5.1.28.5", "brennic": true, "brennic_user": "vexar", "brennic_password": "pw"}
  ])");
  ASSERT_TRUE(sim.ready()) << sim.output();
  const std::string package = scratch_.package("package.bin", 50000, 77);
  // The second part of the name must start the firmware version: "V9" does not.
  const std::string misnamed = scratch_.package("X_V9_image.bin", 50000, 78);
  struct Case {
    const char* name;
    std::string ip;
    std::string file;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"Quillet login refused", "10.2.0.70", package, {"Password error!"}},
      {"Quillet writing failed", "10.2.0.71", package, {"Upgrade fail!"}},
      {"Brennic update failed", "10.2.0.72", package, {"Upgrade failed!"}},
      {"Brennic package of another firmware", "10.2.0.73", misnamed, {"Upgrade package error!"}},
  };
  for (const Case& c : cases) {
    CliRun r = upgrade({"--select", c.ip, "--file", c.file, "--password", "pw"}, scratch_);
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.outLines(), c.out) << c.name << "\n" << r.err;
  }
  EXPECT_EQ(sim.output().find("event brennic-login device=10.2.0.73"), std::string::npos)
      << "a package of another firmware is refused before any login";
}

TEST_F(CliUpgrade, OldModeUpgradesTheDeviceOfTheRowNotThePlaceholder) {
  Simulator sim(2, scratch_, R"([
    {"ip": "10.2.0.50", "mac": "00:1A:2B:00:02:50", "type": 300, "user": "vexar", "password": "pw",
     "reboot_ms": 0, "http_port": 8050}
  ])");
  ASSERT_TRUE(sim.ready()) << sim.output();
  const std::string package = scratch_.package("old.bin", 5000, 21);
  CliRun r = upgrade({"--mode", "old", "--select", "10.2.0.50", "--file", package, "--password", "pw"}, scratch_);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(
      sim.waitFor("event upgrade-received device=10.2.0.50 variant=plain bytes=5000 sha256=" + sha256Of(package)))
      << sim.output();
}

}  // namespace
