// testbed: --sides 2
// TCP upgrades against simulated devices in the test bed: the package arrives byte for byte in
// each variant, the progress moves as the device answers, failures end with their result codes,
// and the reboot waits follow a device whose link really goes down and comes back (side 2, one
// simulator per test, since a reboot silences the whole side).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "telvane/upgrade/tcp_upgrade.h"
#include "tests/netns/web_sim_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

using namespace telvane;
using Clock = std::chrono::steady_clock;

// ---- helpers ----

class Package {
 public:
  // Package writes size bytes from a mt19937 seeded with seed into a new temporary file, so two
  // Packages with equal size and seed hold identical bytes. The destructor removes the file again.
  explicit Package(size_t size, unsigned seed = 1) {
    char name[] = "/tmp/telvane-upgrade-pkg-XXXXXX";
    // mkstemp only reserves a unique name here: the descriptor is closed at once, and the ofstream
    // below reopens the file by that name to write it.
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_ = name;
    std::mt19937 random(seed);
    std::ofstream out(path_, std::ios::binary);
    // Each byte is the low eight bits of one generator draw. A size of 0 leaves an existing but
    // empty file, which the empty-file cases rely on.
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(random() & 0xFF));
  }
  ~Package() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  // sha256 keeps the first 64 characters of sha256sum's output, the hex digest before the file
  // name, so it compares directly with the simulator's sha256= field.
  std::string sha256() const {
    auto r = testsupport::runCommand({"sha256sum", path_});
    return r.out.substr(0, 64);
  }

 private:
  std::string path_;
};

// One progress report as the sink heard it: the percent shown and the phase it belonged to.
struct Seen {
  int progress;
  TcpUpgradePhase phase;
};

struct UpgradeRun {
  TcpUpgradeCompletion completion;
  std::vector<Seen> seen;  // every change the progress sink heard of
  bool finished = false;
  Clock::duration took{};

  // progressIn keeps the values of one phase in order and collapses runs of equal values, so {50,
  // 50, 53} becomes {50, 53}. A value that returns after a different one is kept again.
  std::vector<int> progressIn(TcpUpgradePhase phase) const {
    std::vector<int> v;
    for (const Seen& s : seen)
      if (s.phase == phase && (v.empty() || v.back() != s.progress)) v.push_back(s.progress);
    return v;
  }
  std::vector<int> progressAfterUpload() const {
    std::vector<int> v;
    for (const Seen& s : seen)
      if (s.phase != TcpUpgradePhase::Upload && s.phase != TcpUpgradePhase::Idle &&
          (v.empty() || v.back() != s.progress))
        v.push_back(s.progress);
    return v;
  }
};

// fastTimings shortens the worker's pauses for the side-1 devices, which never reboot; the reboot
// tests use the default UpgradeTimings instead. The 5000 ms stall limit stays above the 2500 ms
// that the stall test sets for itself.
UpgradeTimings fastTimings() {
  UpgradeTimings t;
  t.settleMs = 300;
  t.cycleMs = 50;
  t.boundPauseMs = 100;
  t.finalPauseMs = 50;
  t.stallLimitMs = 5000;
  return t;
}

// runUpgrade starts one CTcpUpgrade and blocks until its completion callback fires or limitSeconds
// pass. Both sinks run on the worker's thread, so each takes the lock before it touches run.
UpgradeRun runUpgrade(TcpUpgradeRequest request, UpgradeTimings timings = fastTimings(),
                      std::shared_ptr<IEchoProbe> echo = nullptr, int limitSeconds = 120) {
  UpgradeRun run;
  std::mutex lock;
  std::condition_variable done;
  CTcpUpgrade upgrade;
  auto start = Clock::now();
  bool started = upgrade.start(
      std::move(request),
      [&](const TcpUpgradeProgress& p) {
        std::lock_guard guard(lock);
        run.seen.push_back({p.progress, p.phase});
      },
      [&](const TcpUpgradeCompletion& c) {
        std::lock_guard guard(lock);
        run.completion = c;
        run.finished = true;
        done.notify_all();
      },
      timings, std::move(echo));
  EXPECT_TRUE(started);
  std::unique_lock guard(lock);
  // The predicate covers two cases: a completion that arrived before the wait began, and spurious
  // wakeups.
  done.wait_for(guard, std::chrono::seconds(limitSeconds), [&] { return run.finished; });
  run.took = Clock::now() - start;
  // The lock is released before join, because the worker may still be inside a sink that needs
  // this lock.
  guard.unlock();
  // A stop is requested only when the time ran out, so that join does not block on a worker that
  // is still waiting on the device.
  if (!run.finished) upgrade.requestStop();
  upgrade.join();
  EXPECT_TRUE(run.finished) << "the upgrade did not end within " << limitSeconds << " s";
  // After join the phase is expected to be Done, both after a normal ending and after a stop.
  EXPECT_EQ(upgrade.phase(), TcpUpgradePhase::Done);
  return run;
}

// request fills the fields every case shares, with web port 80 and type 300 by default. Callers
// override webPort or other fields on the returned value.
TcpUpgradeRequest request(const std::string& ip, TcpUpgradeVariant variant, const std::string& path,
                          int32_t type = 300) {
  TcpUpgradeRequest r;
  r.address = ip;
  r.webPort = "80";
  r.packagePath = path;
  r.variant = variant;
  r.typeCode = type;
  r.user = "vexar";
  r.password = "pw";
  return r;
}

// field finds " key=" in an event line and returns its value up to the next space or newline, or
// up to the end of the string when neither follows. An absent key gives "". For example,
// field("event x bytes=17 sha256=ab", "bytes") returns "17".
std::string field(const std::string& line, const std::string& key) {
  std::string needle = " " + key + "=";
  size_t p = line.find(needle);
  if (p == std::string::npos) return "";
  p += needle.size();
  return line.substr(p, line.find_first_of(" \n", p) - p);
}

// The last "event <kind> device=<ip>" line of a simulator's output.
std::string lastEvent(testsupport::ChildProcess& sim, const std::string& kind, const std::string& ip) {
  std::string out = sim.output();
  std::string needle = "event " + kind + " device=" + ip + " ";
  size_t p = out.rfind(needle);
  if (p == std::string::npos) return "";
  return out.substr(p, out.find('\n', p) - p);
}

// ---- uploads and results (side 1: devices that do not reboot) ----

const char* kQuietFleet = R"([
  {"ip": "10.1.0.10", "mac": "00:1A:2B:00:01:10", "type": 300, "reboot_ms": 0},
  {"ip": "10.1.0.11", "mac": "00:1A:2B:00:01:11", "type": 300, "reboot_ms": 0, "upgrade_result": 7},
  {"ip": "10.1.0.12", "mac": "00:1A:2B:00:01:12", "type": 300, "reboot_ms": 0, "upgrade_final_reply": "DONE\n"},
  {"ip": "10.1.0.13", "mac": "00:1A:2B:00:01:13", "type": 300, "reboot_ms": 0, "upgrade_final_reply": "@0\n"},
  {"ip": "10.1.0.14", "mac": "00:1A:2B:00:01:14", "type": 300, "reboot_ms": 0, "upgrade_first_reply": ""},
  {"ip": "10.1.0.15", "mac": "00:1A:2B:00:01:15", "type": 210, "reboot_ms": 0, "user": "vexar", "password": "pw",
   "progress_script": ["0", "40", "37.9", "100"]},
  {"ip": "10.1.0.16", "mac": "00:1A:2B:00:01:16", "type": 260, "reboot_ms": 0},
  {"ip": "10.1.0.17", "mac": "00:1A:2B:00:01:17", "type": 210, "reboot_ms": 0, "user": "vexar", "password": "pw",
   "upgrade_result": 7, "progress_script": ["100"]},
  {"ip": "10.1.0.18", "mac": "00:1A:2B:00:01:18", "type": 210, "reboot_ms": 0, "user": "vexar", "password": "pw",
   "progress_script": ["10", "60"]},
  {"ip": "10.1.0.19", "mac": "00:1A:2B:00:01:19", "type": 300, "reboot_ms": 0, "upgrade_final_reply": ""}
])";

// One simulator on side 1 runs kQuietFleet for the whole suite. Every device in it has reboot_ms
// 0, and because the tests share it, the checks read the newest event for each device.
class TcpUpgradeTest : public webtest::SharedWebSimTest {
 protected:
  static void SetUpTestSuite() { startFleet(kQuietFleet); }

  // Runs an upgrade and checks that the device received exactly the package.
  static UpgradeRun uploadAndCheck(const std::string& ip, TcpUpgradeVariant variant, int32_t type, const Package& p,
                                   size_t size) {
    // Every run checked here must succeed with no stop and no message, and must report back the
    // variant it was asked for.
    UpgradeRun r = runUpgrade(request(ip, variant, p.path(), type));
    EXPECT_EQ(r.completion.result, kUpgradeOk) << ip;
    EXPECT_FALSE(r.completion.stopped);
    EXPECT_EQ(r.completion.message, "");
    EXPECT_EQ(r.completion.variant, variant);
    std::string variantName = variant == TcpUpgradeVariant::Plain ? "plain" : "prefixed";
    // waitFor blocks until the simulator prints the received event with the exact size and digest;
    // the field checks below then reread the newest such line.
    EXPECT_TRUE(sim_->waitFor("event upgrade-received device=" + ip + " variant=" + variantName +
                              " bytes=" + std::to_string(size) + " sha256=" + p.sha256()))
        << ip;
    std::string received = lastEvent(sim_->process(), "upgrade-received", ip);
    EXPECT_EQ(field(received, "bytes"), std::to_string(size)) << received;
    EXPECT_EQ(field(received, "sha256"), p.sha256()) << received;
    EXPECT_EQ(field(received, "variant"), variant == TcpUpgradeVariant::Plain ? "plain" : "prefixed");
    return r;
  }
};

// Each case pairs a variant with the type code its device uses: 300 for plain, 210 for prefixed,
// and 260 for prefixed with reboot.
TEST_F(TcpUpgradeTest, EachVariantDeliversThePackageByteForByte) {
  struct Case {
    const char* ip;
    TcpUpgradeVariant variant;
    int32_t type;
  };
  const Case cases[] = {
      {"10.1.0.10", TcpUpgradeVariant::Plain, 300},
      {"10.1.0.15", TcpUpgradeVariant::Prefixed, 210},
      {"10.1.0.16", TcpUpgradeVariant::PrefixedReboot, 260},
  };
  // 3 MiB plus 17 bytes leaves a short last chunk, and there are enough chunks for every step from
  // 0 to 50 to appear.
  const size_t size = 3 * 1024 * 1024 + 17;
  Package p(size, 7);
  for (const Case& c : cases) {
    UpgradeRun r = uploadAndCheck(c.ip, c.variant, c.type, p, size);
    std::vector<int> upload = r.progressIn(TcpUpgradePhase::Upload);
    ASSERT_FALSE(upload.empty()) << c.ip;
    EXPECT_EQ(upload.back(), 50) << c.ip;
    EXPECT_EQ(upload.size(), 51u) << c.ip;  // 0..50, each value once
    for (size_t i = 1; i < upload.size(); ++i) EXPECT_EQ(upload[i], upload[i - 1] + 1) << c.ip;
    // Whichever phase follows the upload, the last report of a successful run is 100.
    EXPECT_EQ(r.seen.back().progress, 100) << c.ip;
  }
}

// The expected values match 50 × bytes sent ÷ size, rounded down, with 1280-byte chunks. A package
// of 1 or 1280 bytes goes straight from 0 to 50. For 1281 bytes, 50 × 1280 ÷ 1281 = 49.96, so the
// bar shows 49 and then 50. For 5120 bytes it shows 12, 25, 37 and 50.
TEST_F(TcpUpgradeTest, PackageSizesAtTheChunkEdges) {
  struct Case {
    size_t size;
    std::vector<int> upload;  // the upload's progress values, from the 0 it starts at
  };
  const Case cases[] = {
      {1, {0, 50}},
      {1280, {0, 50}},
      {1281, {0, 49, 50}},
      {1280 * 4, {0, 12, 25, 37, 50}},
  };
  for (const Case& c : cases) {
    // Seeding with the size gives each case its own bytes, so the digest check tells the cases
    // apart.
    Package p(c.size, static_cast<unsigned>(c.size));
    // Each size is sent both to a plain device and to a prefixed-with-reboot device.
    for (auto [ip, variant, type] : {std::tuple{"10.1.0.10", TcpUpgradeVariant::Plain, 300},
                                     std::tuple{"10.1.0.16", TcpUpgradeVariant::PrefixedReboot, 260}}) {
      UpgradeRun r = uploadAndCheck(ip, variant, type, p, c.size);
      EXPECT_EQ(r.progressIn(TcpUpgradePhase::Upload), c.upload) << c.size << " to " << ip;
    }
  }
}

TEST_F(TcpUpgradeTest, FlashingProgressFollowsTheDevicesReports) {
  Package p(5000);
  UpgradeRun r = uploadAndCheck("10.1.0.15", TcpUpgradeVariant::Prefixed, 210, p, 5000);
  // process=0, 40, 37.9, then 100: the bar shows 50, 70, 68, 100.
  EXPECT_EQ(r.progressIn(TcpUpgradePhase::Flashing), (std::vector<int>{50, 70, 68, 100}));
  // A final reply carrying code 7 does not stop a length-prefixed upgrade.
  UpgradeRun ignored = uploadAndCheck("10.1.0.17", TcpUpgradeVariant::Prefixed, 210, p, 5000);
  // The 100 reported by the device still ends the bar at 100, and uploadAndCheck has already
  // required kUpgradeOk.
  EXPECT_EQ(ignored.seen.back().progress, 100);
}

// Every case fails before any long wait, so each must end well under ten seconds and never show
// progress beyond the upload's 50.
TEST_F(TcpUpgradeTest, FailuresEndWithTheirResultCodes) {
  Package p(4000);
  Package empty(0);
  struct Case {
    const char* name;
    std::string ip;
    std::string port;
    std::string path;
    TcpUpgradeVariant variant;
    int result;
  };
  // A port above 65535 is caught as unresolved, while port text that is not a number gets through
  // to the connect step and fails there.
  const Case cases[] = {
      {"missing file", "10.1.0.10", "80", "/nonexistent/package.bin", TcpUpgradeVariant::Plain, kUpgradeFileUnreadable},
      {"missing file, prefixed", "10.1.0.15", "80", "/nonexistent/package.bin", TcpUpgradeVariant::Prefixed,
       kUpgradeFileUnreadable},
      {"a directory", "10.1.0.10", "80", "/tmp", TcpUpgradeVariant::Plain, kUpgradeFileUnreadable},
      {"empty file", "10.1.0.10", "80", empty.path(), TcpUpgradeVariant::Plain, kUpgradeFileEmpty},
      {"empty file, prefixed", "10.1.0.16", "80", empty.path(), TcpUpgradeVariant::PrefixedReboot, kUpgradeFileEmpty},
      {"no address", "", "80", p.path(), TcpUpgradeVariant::Plain, kUpgradeUnresolved},
      {"port beyond 65535", "10.1.0.10", "70000", p.path(), TcpUpgradeVariant::Plain, kUpgradeUnresolved},
      {"refused: nothing listens there", "10.1.0.10", "81", p.path(), TcpUpgradeVariant::Plain, kUpgradeConnectFailed},
      {"refused, prefixed", "10.1.0.15", "81", p.path(), TcpUpgradeVariant::Prefixed, kUpgradeConnectFailed},
      {"port text that is no number", "10.1.0.10", "http", p.path(), TcpUpgradeVariant::Plain, kUpgradeConnectFailed},
      {"device closes after the command", "10.1.0.14", "80", p.path(), TcpUpgradeVariant::Plain,
       kUpgradeNoCommandReply},
      {"final reply with code 7", "10.1.0.11", "80", p.path(), TcpUpgradeVariant::Plain, 7},
      {"final reply without @", "10.1.0.12", "80", p.path(), TcpUpgradeVariant::Plain, kUpgradeNoResultCode},
      {"final reply with a single @", "10.1.0.13", "80", p.path(), TcpUpgradeVariant::Plain, kUpgradeNoResultCode},
      {"no final reply", "10.1.0.19", "80", p.path(), TcpUpgradeVariant::Plain, kUpgradeNoResultCode},
  };
  for (const Case& c : cases) {
    TcpUpgradeRequest req = request(c.ip, c.variant, c.path);
    // The case's port replaces the 80 that request() sets.
    req.webPort = c.port;
    UpgradeRun r = runUpgrade(req);
    EXPECT_EQ(r.completion.result, c.result) << c.name;
    EXPECT_EQ(r.completion.message, "Upload file failed!") << c.name;
    EXPECT_FALSE(r.completion.stopped) << c.name;
    // None of these waits for a timeout.
    EXPECT_LT(r.took, std::chrono::seconds(10)) << c.name;
    for (const Seen& s : r.seen) EXPECT_LE(s.progress, 50) << c.name;
  }
  // The device that closed after the command saw the command and no package.
  EXPECT_TRUE(sim_->waitFor("event upgrade-command device=10.1.0.14"));
  // The newest command event for that device has to carry accepted=0, and no received event may
  // exist for it.
  EXPECT_NE(lastEvent(sim_->process(), "upgrade-command", "10.1.0.14").find("accepted=0"), std::string::npos);
  EXPECT_EQ(lastEvent(sim_->process(), "upgrade-received", "10.1.0.14"), "");
}

// Device 18's script reports 10 and then 60 and nothing more, so the 2500 ms stall limit ends the
// run. Each report is shown as 50 plus half its percent, which turns 10 into 55 and 60 into 80.
TEST_F(TcpUpgradeTest, AFlashingReportThatStopsMovingEndsAsAFailure) {
  Package p(2000);
  UpgradeTimings t = fastTimings();
  t.stallLimitMs = 2500;
  UpgradeRun r = runUpgrade(request("10.1.0.18", TcpUpgradeVariant::Prefixed, p.path(), 210), t);
  EXPECT_EQ(r.completion.result, kUpgradeProgressStalled);
  EXPECT_EQ(r.completion.message, "Upload file failed!");
  EXPECT_EQ(r.progressIn(TcpUpgradePhase::Flashing), (std::vector<int>{50, 55, 80}));
}

// The test waits for 55, device 18's first report, so the worker sits in Flashing with the device
// silent. With the default timings it would otherwise keep waiting for the full stall limit.
TEST_F(TcpUpgradeTest, AStopEndsTheWorkerPromptly) {
  Package p(2000);
  std::mutex lock;
  std::condition_variable cv;
  int progress = 0;
  CTcpUpgrade upgrade;
  std::optional<TcpUpgradeCompletion> finished;
  ASSERT_TRUE(upgrade.start(
      request("10.1.0.18", TcpUpgradeVariant::Prefixed, p.path(), 210),
      [&](const TcpUpgradeProgress& u) {
        std::lock_guard guard(lock);
        progress = u.progress;
        cv.notify_all();
      },
      [&](const TcpUpgradeCompletion& c) {
        std::lock_guard guard(lock);
        finished = c;
      },
      UpgradeTimings{}));
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(cv.wait_for(guard, std::chrono::seconds(10), [&] { return progress == 55; }));
  }
  EXPECT_TRUE(upgrade.running());
  EXPECT_EQ(upgrade.phase(), TcpUpgradePhase::Flashing);
  // A second start on a running CTcpUpgrade returns false and leaves the running upgrade alone.
  // The sinks are empty because nothing should run.
  EXPECT_FALSE(upgrade.start(request("10.1.0.10", TcpUpgradeVariant::Plain, p.path()), {}, {}));
  auto start = Clock::now();
  upgrade.requestStop();
  upgrade.join();
  // Joining within three seconds shows that the stop cuts into the worker's waits instead of
  // letting them run out.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  ASSERT_TRUE(finished);
  // A stop reports stopped with kUpgradeStopped and an empty message, unlike the failures' "Upload
  // file failed!".
  EXPECT_TRUE(finished->stopped);
  EXPECT_EQ(finished->result, kUpgradeStopped);
  EXPECT_EQ(finished->message, "");
  // completion() still holds the same result after join.
  EXPECT_EQ(upgrade.completion()->result, kUpgradeStopped);
}

// kDevice is the single device in every side-2 reboot fleet, and all probes and requests go to it.
constexpr const char* kDevice = "10.2.0.20";

// ---- reboots (side 2: one rebooting device, a simulator per test) ----

class RebootTest : public ::testing::Test {
 protected:
  // start writes a one-device fleet file for eth0 with a /16 prefix and runs a simulator on side
  // 2. It then waits until the simulator is ready and the device answers ping, so each test begins
  // with the device reachable.
  void start(const std::string& deviceJson) {
    ASSERT_TRUE(testsupport::insideTestbed()) << "run inside tests/netns/testbed";
    char path[] = "/tmp/telvane-reboot-fleet-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd >= 0) ::close(fd);
    fleetPath_ = path;
    std::ofstream(fleetPath_) << R"({"interface": "eth0", "prefix_length": 16, "devices": [)" << deviceJson << "]}";
    sim_ = std::make_unique<testsupport::ChildProcess>(
        testsupport::inSide(2, {testsupport::binDir() + "telvane-devsim", "--fleet", fleetPath_}), true);
    ASSERT_TRUE(sim_->waitForOutput("ready devices=", 15000)) << sim_->output();
    // A simulator killed during a reboot leaves the side's link down; every test starts with the
    // device reachable.
    testsupport::runCommand(testsupport::inSide(2, {"ip", "link", "set", "eth0", "up"}));
    auto deadline = Clock::now() + std::chrono::seconds(15);
    bool answers = false;
    while (!answers && Clock::now() < deadline) answers = platform::probeEcho(kDevice);
    ASSERT_TRUE(answers) << "the device does not answer ping before the upgrade";
  }
  // TearDown ends the simulator and removes the fleet file. The looping tests also call it at the
  // end of each pass, so the next start gets a fresh simulator.
  void TearDown() override {
    sim_.reset();  // a simulator that stops brings its link back up
    if (!fleetPath_.empty()) ::unlink(fleetPath_.c_str());
  }

  std::unique_ptr<testsupport::ChildProcess> sim_;
  std::string fleetPath_;
};

// The same run is done once with datagram and once with raw ICMP sockets for the echo probe, each
// against its own simulator.
TEST_F(RebootTest, UpWaitSeesTheDeviceGoAndComeBack) {
  for (auto kind : {platform::IcmpSocketKind::Datagram, platform::IcmpSocketKind::Raw}) {
    // reboot_after_ms 0 takes the device down right after the upgrade, and it stays down for 9 s.
    start(R"({"ip": "10.2.0.20", "mac": "00:1A:2B:00:02:20", "type": 300, "reboot_after_ms": 0,
              "reboot_ms": 9000})");
    Package p(100000);
    UpgradeTimings t;  // the product's own pauses: silent 5 s after the upload
    UpgradeRun r = runUpgrade(request(kDevice, TcpUpgradeVariant::Plain, p.path(), 300), t,
                              std::make_shared<CIcmpEchoProbe>(kind));
    EXPECT_EQ(r.completion.result, kUpgradeOk);
    std::vector<int> after = r.progressIn(TcpUpgradePhase::Reboot);
    // The Reboot phase starts at 50 and climbs by 3 for each silent cycle, so 53 comes first. It
    // jumps to 100 once the device answers, before the bound of 98 is reached.
    ASSERT_GE(after.size(), 3u) << "the device was down for a few cycles";
    EXPECT_EQ(after.front(), 50);
    EXPECT_EQ(after[1], 53);
    EXPECT_LT(after[after.size() - 2], 98) << "it came back before the bound";
    EXPECT_EQ(after.back(), 100);
    EXPECT_TRUE(sim_->waitForOutput("event reboot-end device=10.2.0.20", 15000));
    // It answered again only after the reboot ended.
    EXPECT_LT(sim_->output().find("reboot-start"), sim_->output().find("reboot-end"));
    TearDown();
  }
}

// Type 400 with a two-minute reboot keeps the device silent through the whole up-wait, so the bar
// climbs to the bound and then shows 100.
TEST_F(RebootTest, UpWaitRunsTo98WhenTheDeviceStaysAway) {
  start(R"({"ip": "10.2.0.20", "mac": "00:1A:2B:00:02:20", "type": 400, "reboot_after_ms": 0,
            "reboot_ms": 120000})");
  Package p(3000);
  auto begin = Clock::now();
  UpgradeRun r = runUpgrade(request(kDevice, TcpUpgradeVariant::Plain, p.path(), 400), UpgradeTimings{});
  EXPECT_EQ(r.completion.result, kUpgradeOk);
  // Going from 50 to 98 in steps of 3 gives 17 values, that is 16 steps, one per silent cycle; 100
  // follows after the bound.
  std::vector<int> expected;
  for (int v = 50; v <= 98; v += 3) expected.push_back(v);
  expected.push_back(100);
  EXPECT_EQ(r.progressIn(TcpUpgradePhase::Reboot), expected);
  // 5 s settle, 16 cycles of a silent echo (1 s) and a pause (1 s), 5 s at the bound, 1 s at 100.
  EXPECT_GE(Clock::now() - begin, std::chrono::seconds(5 + 16 * 2 + 5));
}

// Type 50 uses the open-ended down-wait. The device keeps answering for 9 s after the upgrade, and
// the bar climbs by 2 per answered cycle until the device goes silent; then it ends at 100.
TEST_F(RebootTest, OpenEndedDownWaitClimbsByTwoUntilTheDeviceGoesDown) {
  for (auto kind : {platform::IcmpSocketKind::Raw, platform::IcmpSocketKind::Datagram}) {
    start(R"({"ip": "10.2.0.20", "mac": "00:1A:2B:00:02:20", "type": 50, "reboot_after_ms": 9000,
              "reboot_ms": 5000})");
    Package p(3000);
    UpgradeRun r = runUpgrade(request(kDevice, TcpUpgradeVariant::Plain, p.path(), 50), UpgradeTimings{},
                              std::make_shared<CIcmpEchoProbe>(kind));
    EXPECT_EQ(r.completion.result, kUpgradeOk);
    std::vector<int> after = r.progressIn(TcpUpgradePhase::Reboot);
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after[1], 52);
    EXPECT_EQ(after.back(), 100);
    // Every value between the first and the last is 50 + 2·i, so at i = 3 the bar shows 56.
    for (size_t i = 1; i + 1 < after.size(); ++i) EXPECT_EQ(after[i], 50 + 2 * static_cast<int>(i));
    EXPECT_TRUE(sim_->waitForOutput("event reboot-start device=10.2.0.20", 5000));
    TearDown();
  }
}

// Type 260 with PrefixedReboot uses a bounded down-wait. The device goes silent after 8 s, and the
// bar, climbing by 3 from 53, stays below 98 before it jumps to 100.
TEST_F(RebootTest, BoundedDownWaitEndsWhenTheDeviceGoesSilent) {
  start(R"({"ip": "10.2.0.20", "mac": "00:1A:2B:00:02:20", "type": 260, "reboot_after_ms": 8000,
            "reboot_ms": 5000})");
  Package p(3000);
  UpgradeRun r = runUpgrade(request(kDevice, TcpUpgradeVariant::PrefixedReboot, p.path(), 260), UpgradeTimings{});
  EXPECT_EQ(r.completion.result, kUpgradeOk);
  std::vector<int> after = r.progressIn(TcpUpgradePhase::Reboot);
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(after[1], 53);
  EXPECT_LT(after[after.size() - 2], 98);
  EXPECT_EQ(after.back(), 100);
}

// The device is silent from the start and for 15 s, so the Reboot phase reports only 50 and then
// 100.
TEST_F(RebootTest, DownWaitsEndAtOnceWhenTheDeviceIsAlreadySilent) {
  start(R"({"ip": "10.2.0.20", "mac": "00:1A:2B:00:02:20", "type": 50, "reboot_after_ms": 0,
            "reboot_ms": 15000})");
  Package p(3000);
  UpgradeRun r = runUpgrade(request(kDevice, TcpUpgradeVariant::Plain, p.path(), 50), UpgradeTimings{});
  EXPECT_EQ(r.completion.result, kUpgradeOk);
  EXPECT_EQ(r.progressIn(TcpUpgradePhase::Reboot), (std::vector<int>{50, 100}));
}

// Without reboot_after_ms and with reboot_ms 0, the device never goes silent. With the shortened
// settle, cycle and stall limit, the wait gives up within seconds, stops at 98, and ends with
// kUpgradeNeverWentDown and the failure message.
TEST_F(RebootTest, OpenEndedDownWaitFailsWhenTheDeviceNeverGoesDown) {
  start(R"({"ip": "10.2.0.20", "mac": "00:1A:2B:00:02:20", "type": 50, "reboot_ms": 0})");
  Package p(3000);
  UpgradeTimings t;
  t.settleMs = 500;
  t.cycleMs = 100;
  t.stallLimitMs = 2000;
  UpgradeRun r = runUpgrade(request(kDevice, TcpUpgradeVariant::Plain, p.path(), 50), t);
  EXPECT_EQ(r.completion.result, kUpgradeNeverWentDown);
  EXPECT_EQ(r.completion.message, "Upload file failed!");
  std::vector<int> after = r.progressIn(TcpUpgradePhase::Reboot);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), 98);
}

}  // namespace
