// testbed: --sides 1
// telvane-cli upgrade --batch as the user runs it: one search, then the same package to every
// selected device, a line per device on stdout when it ends, progress lines naming their device on
// stderr, a summary line, and the exit code that says whether every device succeeded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

using testsupport::ChildProcess;

// A trailing newline adds no empty last element, and a last line that has no newline is still
// kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// sha256sum prints the hex digest first, so its first 64 characters are the digest.
std::string sha256Of(const std::string& path) { return testsupport::runCommand({"sha256sum", path}).out.substr(0, 64); }

class CliBatchUpgrade : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Outside the testbed nothing is created, which leaves dir_ empty and sim_ null for
    // TearDownTestSuite.
    if (!testsupport::insideTestbed()) return;
    // mkdtemp overwrites the XXXXXX in place, which is why a writable array is used here instead
    // of a literal.
    char dir[] = "/tmp/telvane-cli-batch-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    package_ = dir_ + "/package.bin";
    // The fixed seed gives the same package bytes on every run; only the low byte of each draw is
    // written.
    std::mt19937 random(17);
    std::ofstream out(package_, std::ios::binary);
    for (size_t i = 0; i < kPackageSize; ++i) out.put(static_cast<char>(random() & 0xFF));
    // Closed here so the file is complete before the CLI sends it and sha256sum reads it.
    out.close();
    // Devices that flash by the progress poll (a few seconds each) and never reboot, so that the
    // side stays up; one refuses the password.
    const std::string fleet = dir_ + "/fleet.json";
    // The temporary stream is flushed and closed at the end of the statement, before the simulator
    // reads the fleet file.
    std::ofstream(fleet) << R"({"interface": "eth0", "prefix_length": 16, "devices": [
      {"ip": "10.1.0.50", "mac": "00:1A:2B:00:01:50", "type": 210, "reboot_ms": 0, "user": "vexar", "password": "pw",
       "progress_script": [0, 100], "onvif": false},
      {"ip": "10.1.0.51", "mac": "00:1A:2B:00:01:51", "type": 210, "reboot_ms": 0, "user": "vexar", "password": "pw",
       "progress_script": [0, 60, 100], "onvif": false},
      {"ip": "10.1.0.52", "mac": "00:1A:2B:00:01:52", "type": 210, "reboot_ms": 0, "user": "vexar",
       "password": "other", "onvif": false},
      {"ip": "10.1.0.53", "mac": "00:1A:2B:00:01:53", "type": 210, "reboot_ms": 0, "user": "vexar", "password": "pw",
       "progress_script": [0, 100], "onvif": false}
    ]})";
    sim_ = new ChildProcess(testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--fleet", fleet}), true);
    ASSERT_TRUE(sim_->waitForOutput("ready devices=", 15000)) << sim_->output();
  }
  static void TearDownTestSuite() {
    // Deleting a null sim_ does nothing, and the error_code keeps remove_all from throwing.
    delete sim_;
    sim_ = nullptr;
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  }

  struct Run {
    int exitCode = -1;
    std::string out;
    std::string err;
  };
  Run batch(std::vector<std::string> args) {
    // Each run gets its own stderr file, so one test's progress lines never mix with another's.
    static int runs = 0;
    const std::string errFile = dir_ + "/stderr-" + std::to_string(runs++) + ".txt";
    // Caller arguments go in as positional parameters "$2", "$3", ... rather than being pasted
    // into the script, so values with commas or spaces reach the CLI unchanged. For {"--select",
    // "all"} the script ends in --password pw "$2" "$3" 2>DIR/stderr-0.txt.
    std::string command = "exec \"$0\" upgrade --batch --wait 1000 --file \"$1\" --password pw";
    std::vector<std::string> argv = {"sh", "-c", "", testsupport::binDir() + "telvane-cli", package_};
    for (size_t i = 0; i < args.size(); ++i) {
      command += " \"$" + std::to_string(i + 2) + "\"";
      argv.push_back(args[i]);
    }
    // Set only after the loop, because the script grows with each argument.
    argv[2] = command + " 2>" + errFile;
    auto r = testsupport::runCommand(argv, 120000);
    Run run{r.exitCode, r.out, ""};
    std::ifstream in(errFile);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
  }
  std::string simOutput() {
    // Pulls in pending simulator output before the log, which grows across tests, is returned.
    sim_->readAll(200);
    return sim_->output();
  }
  std::string received(const std::string& ip) const {
    // The event line the simulator writes once it has received the whole package, carrying the
    // package's size and digest.
    return "event upgrade-received device=" + ip + " variant=prefixed bytes=" + std::to_string(kPackageSize) +
           " sha256=" + sha256Of(package_);
  }

  static constexpr size_t kPackageSize = 300 * 1000 + 7;
  static inline std::string dir_;
  static inline std::string package_;
  static inline ChildProcess* sim_ = nullptr;
};

TEST_F(CliBatchUpgrade, AllListedDevicesOneLineEachAndASummary) {
  Run r = batch({"--select", "all", "--parallel", "2"});
  // One device refused the password: not every device succeeded.
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  std::vector<std::string> out = lines(r.out);
  // Four device lines plus the summary.
  ASSERT_EQ(out.size(), 5u) << r.out;
  // Lines come in the order the devices end; each device once.
  std::vector<std::string> devices(out.begin(), out.end() - 1);
  // Sorting by address makes the completion order irrelevant, so the expected list below is in
  // address order.
  std::sort(devices.begin(), devices.end());
  const char* expected[] = {"10.1.0.50 succeeded (", "10.1.0.51 succeeded (", "10.1.0.52 failed: Password error! (",
                            "10.1.0.53 succeeded ("};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(devices[i].starts_with(expected[i])) << devices[i];
    EXPECT_TRUE(devices[i].ends_with(" s)")) << devices[i];
  }
  EXPECT_TRUE(out.back().starts_with("summary: 3 succeeded, 1 failed, ")) << out.back();
  // Progress lines name their device; every device that ran its flashing reached 100 there.
  for (const char* ip : {"10.1.0.50", "10.1.0.51", "10.1.0.53"}) {
    EXPECT_NE(r.err.find(std::string("progress ") + ip + " 100% flashing\n"), std::string::npos) << ip << "\n" << r.err;
    // The package that arrived must match the file in both size and digest.
    EXPECT_TRUE(simOutput().find(received(ip)) != std::string::npos) << ip;
  }
  for (const std::string& line : lines(r.err))
    EXPECT_TRUE(line.starts_with("progress 10.1.0.5")) << "unexpected on stderr: " << line;
}

TEST_F(CliBatchUpgrade, ChosenDevicesAsJsonLinesExitZeroWhenAllSucceed) {
  // Only the log after this offset belongs to this run.
  const size_t before = simOutput().size();
  Run r = batch({"--select", "10.1.0.53,10.1.0.50,10.1.0.53", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  std::vector<std::string> ips;
  for (size_t i = 0; i < 2; ++i) {
    const auto line = nlohmann::json::parse(out[i]);
    ips.push_back(line.at("ip").get<std::string>());
    EXPECT_EQ(line.at("result"), "succeeded") << out[i];
    EXPECT_EQ(line.at("message"), "") << out[i];
    EXPECT_GT(line.at("seconds").get<double>(), 0.0) << out[i];
  }
  std::sort(ips.begin(), ips.end());
  EXPECT_EQ(ips, (std::vector<std::string>{"10.1.0.50", "10.1.0.53"})) << "each named device once";
  const auto summary = nlohmann::json::parse(out[2]).at("summary");
  EXPECT_EQ(summary.at("succeeded"), 2);
  EXPECT_EQ(summary.at("failed"), 0);
  // Only the named devices received anything in this run.
  const std::string run = simOutput().substr(before);
  EXPECT_EQ(run.find("upgrade-command device=10.1.0.51"), std::string::npos);
  EXPECT_EQ(run.find("upgrade-command device=10.1.0.52"), std::string::npos);
}

TEST_F(CliBatchUpgrade, AnAddressNotListedUpgradesNothing) {
  const size_t before = simOutput().size();
  Run r = batch({"--select", "10.1.0.50,10.1.0.99"});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no device listed with address 10.1.0.99"), std::string::npos) << r.err;
  EXPECT_EQ(simOutput().find("upgrade-command", before), std::string::npos);
}

}  // namespace
