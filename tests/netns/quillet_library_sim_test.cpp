// testbed: --sides 2
// links: quillet
// The Quillet library against simulated devices: logins and their single result event, network
// settings read and changed (the device moves), package uploads checked byte for byte, the
// progress and result events of an upgrade, and the end of the link when a device goes away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "outside/devlink/sha256_digest.h"
#include "tests/netns/package_files.h"
#include "tests/netns/quillet_events.h"
#include "tests/netns/web_sim_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

using quillettest::EventLog;
using quillettest::loginRecord;

constexpr const char* kFleet = R"([
  {"ip": "10.1.3.1", "mac": "00:1A:2B:03:00:01", "quillet": true, "quillet_password": "secret",
   "quillet_progress": [10, 60, 100], "quillet_step_ms": 50},
  {"ip": "10.1.3.2", "mac": "00:1A:2B:03:00:02", "quillet": true, "quillet_login": "refuse"},
  {"ip": "10.1.3.3", "mac": "00:1A:2B:03:00:03", "quillet": true, "quillet_result": "fail",
   "quillet_progress": [20], "quillet_step_ms": 50},
  {"ip": "10.1.3.4", "mac": "00:1A:2B:03:00:04", "quillet": true, "quillet_stop_after": 65536},
  {"ip": "10.1.3.5", "mac": "00:1A:2B:03:00:05", "quillet": true, "mask": "255.255.0.0",
   "gateway": "10.1.0.1", "http_port": 80, "rtsp_port": 554},
  {"ip": "10.1.3.6", "mac": "00:1A:2B:03:00:06", "quillet": true, "quillet_port": 7200}
])";

using packagetest::sha256Of;

// Returns the path of a package file whose contents depend on size and seed, so two packages in
// one test differ; callers unlink the path when done.
std::string makePackage(size_t size, unsigned seed) { return packagetest::makePackage("quillet", size, seed); }

// The value of `key` in the last simulator event line that starts with `prefix`.
std::string lastEventField(const std::string& output, const std::string& prefix, const std::string& key) {
  // The prefix is searched as "event " + prefix, and callers end it with a space so
  // "quillet-upload " cannot match a longer event name starting with the same word.
  std::string line;
  // rfind picks the newest matching line when the shared simulator has logged several uploads
  // across tests; no match gives "".
  size_t at = output.rfind("event " + prefix);
  if (at == std::string::npos) return "";
  // On the last line, with no newline after it, find returns npos and substr clamps to the end of
  // the output.
  line = output.substr(at, output.find('\n', at) - at);
  return webtest::HttpEvent{line}.field(key);
}

class QuilletLibrary : public webtest::SharedWebSimTest {
 protected:
  static void SetUpTestSuite() { startFleet(kFleet); }
  void SetUp() override {
    // Each test starts the library here and TearDown cleans it up, so no session outlives a test.
    QV_NET_Startup();
    QV_NET_SetWaitTime(1, 0, 2);
  }
  void TearDown() override { QV_NET_Cleanup(); }

  // Logs in and waits for the result; returns the session (0 when the login failed).
  int32_t loginOk(const std::string& address, EventLog& log, const std::string& password = "secret",
                  int32_t port = 80) {
    QuilletLoginInfo info = loginRecord(address, port, QV_PORT_WEB, "admin", password, log);
    int32_t session = QV_NET_Login(&info);
    // A zero session or no result event within the wait both count as a failed login.
    if (session == 0 || !log.waitForAny({QV_EVENT_LOGIN_OK, QV_EVENT_LOGIN_FAILED})) return 0;
    // front() is the login result only if the log was empty before the call, so each caller passes
    // a fresh EventLog.
    return log.codes().front() == QV_EVENT_LOGIN_OK ? session : 0;
  }
};

struct LoginCase {
  const char* what;
  const char* address;
  int32_t port;
  // 0 pairs with an explicit port for the device's own service port; QV_PORT_WEB is used
  // otherwise.
  int32_t portKind;
  const char* password;
  int32_t expected;
};

TEST_F(QuilletLibrary, EachLoginEndsInExactlyOneResultEvent) {
  const LoginCase cases[] = {
      {"right password", "10.1.3.1", 80, QV_PORT_WEB, "secret", QV_EVENT_LOGIN_OK},
      {"wrong password", "10.1.3.1", 80, QV_PORT_WEB, "wrong", QV_EVENT_LOGIN_FAILED},
      {"device refuses every login", "10.1.3.2", 80, QV_PORT_WEB, "admin", QV_EVENT_LOGIN_FAILED},
      {"service on its own port", "10.1.3.6", 7200, 0, "admin", QV_EVENT_LOGIN_OK},
      {"service port not the device's", "10.1.3.6", 80, QV_PORT_WEB, "admin", QV_EVENT_LOGIN_FAILED},
      {"no device at the address", "10.1.3.99", 80, QV_PORT_WEB, "admin", QV_EVENT_LOGIN_FAILED},
      {"address that is not one", "10.1.3.999", 80, QV_PORT_WEB, "admin", QV_EVENT_LOGIN_FAILED},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.what);
    EventLog log;
    QuilletLoginInfo info = loginRecord(c.address, c.port, c.portKind, "admin", c.password, log);
    int32_t session = QV_NET_Login(&info);
    // A login that can start returns a session even when it will fail; the failure arrives only as
    // an event.
    ASSERT_NE(session, 0);
    // The record is overwritten as soon as Login returns, before the result arrives, so any later
    // read of the caller's record would change the event seen below.
    std::memset(&info, 0xAB, sizeof info);  // the library keeps its own copy
    ASSERT_TRUE(log.waitForAny({QV_EVENT_LOGIN_OK, QV_EVENT_LOGIN_FAILED}, 5000));
    // The extra wait gives a duplicate result event time to arrive before the count is checked to
    // be exactly one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto events = log.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, c.expected);
    EXPECT_EQ(events[0].session, session);
    EXPECT_FALSE(events[0].percent.has_value());
    // The callback must run on a library thread, not inside QV_NET_Login.
    EXPECT_FALSE(events[0].onCallerThread);
    QV_NET_Logout(session);
  }
}

TEST_F(QuilletLibrary, TheDeviceSeesWhatTheRecordCarries) {
  EventLog log;
  // Port 8088 and the trailing 1 are values the device was not set up with, so seeing them in the
  // simulator's event shows they came from the record.
  QuilletLoginInfo info = loginRecord("10.1.3.1", 8088, QV_PORT_WEB, "admin", "secret", log, 1);
  int32_t session = QV_NET_Login(&info);
  ASSERT_TRUE(log.waitFor(QV_EVENT_LOGIN_OK, 5000));
  ASSERT_TRUE(sim_->waitFor("event quillet-login device=10.1.3.1 user=admin flag=1 web_port=8088 result=ok"));
  QV_NET_Logout(session);
}

TEST_F(QuilletLibrary, LoginsThatCannotStartReturnZeroAndStaySilent) {
  EventLog log;
  QuilletLoginInfo good = loginRecord("10.1.3.1", 80, QV_PORT_WEB, "admin", "secret", log);
  QuilletLoginInfo noCallback = good;
  noCallback.callback = nullptr;
  QuilletLoginInfo badVersion = good;
  badVersion.version = 7;
  QuilletLoginInfo badPort = good;
  badPort.portKind = 0;
  badPort.port = 70000;
  // Each of these is refused at once with 0, so no callback is ever expected from them.
  EXPECT_EQ(QV_NET_Login(nullptr), 0);
  EXPECT_EQ(QV_NET_Login(&noCallback), 0);
  EXPECT_EQ(QV_NET_Login(&badVersion), 0);
  EXPECT_EQ(QV_NET_Login(&badPort), 0);
  // Login after Cleanup must also fail; Startup at the end restores the state that TearDown's
  // Cleanup expects.
  QV_NET_Cleanup();
  EXPECT_EQ(QV_NET_Login(&good), 0) << "not started";
  // Waits so that any late event from the refused logins would have reached the log.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(log.events().empty());
  QV_NET_Startup();
}

TEST_F(QuilletLibrary, UpgradeSendsThePackageIntactWithRisingProgressThenDone) {
  EventLog log;
  int32_t session = loginOk("10.1.3.1", log);
  ASSERT_NE(session, 0);
  std::string package = makePackage(300 * 1024 + 17, 1);
  ASSERT_NE(QV_NET_Upgrade(session, package.c_str()), 0);
  // While the first upgrade is running, a second one on the same session is refused.
  EXPECT_EQ(QV_NET_Upgrade(session, package.c_str()), 0) << "one upgrade at a time";
  // The 200 ms pause afterwards lets any stray event after the result show up.
  ASSERT_TRUE(log.waitForAny({QV_EVENT_UPGRADE_DONE, QV_EVENT_UPGRADE_FAILED}, 15000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto events = log.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().code, QV_EVENT_LOGIN_OK);
  EXPECT_EQ(events.back().code, QV_EVENT_UPGRADE_DONE);
  int last = -1;
  bool sawTransfer = false, sawWriting = false;
  // Indices 1 to size-2 are everything between the login event and the final result.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].code, QV_EVENT_UPGRADE_PROGRESS) << "only progress between login and result";
    ASSERT_TRUE(events[i].percent.has_value());
    int p = *events[i].percent;
    EXPECT_GT(p, last) << "progress rises";
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 100);
    // Progress up to 50 and above 50 must both appear; for example, a run of 10, 60, 100 sets both
    // flags.
    sawTransfer |= p > 0 && p <= 50;
    sawWriting |= p > 50;
    last = p;
  }
  EXPECT_TRUE(sawTransfer);
  EXPECT_TRUE(sawWriting);
  EXPECT_EQ(last, 100);

  ASSERT_TRUE(sim_->waitFor("event quillet-upgrade-result device=10.1.3.1 result=done"));
  std::string out = sim_->process().output();
  // These fields are the simulator's own record of what it received: hash, byte count, integrity
  // flag and file name.
  EXPECT_EQ(lastEventField(out, "quillet-upload ", "sha256"), sha256Of(package));
  EXPECT_EQ(lastEventField(out, "quillet-upload ", "bytes"), std::to_string(300 * 1024 + 17));
  EXPECT_EQ(lastEventField(out, "quillet-upload ", "intact"), "1");
  // The expected name is the path's last component; for "/a/b/p.bin" it is "p.bin".
  EXPECT_EQ(lastEventField(out, "quillet-upload ", "name"), package.substr(package.rfind('/') + 1));

  // The session stays usable: a second package goes through as well.
  std::string second = makePackage(1000, 2);
  ASSERT_NE(QV_NET_Upgrade(session, second.c_str()), 0);
  // The second upload is confirmed only by its hash appearing in the simulator output.
  ASSERT_TRUE(sim_->waitFor("sha256=" + sha256Of(second)));
  QV_NET_Logout(session);
  ::unlink(package.c_str());
  ::unlink(second.c_str());
}

TEST_F(QuilletLibrary, DeviceThatFailsTheWritingGivesUpgradeFailedOnly) {
  EventLog log;
  // This device refuses the upgrade at the writing stage.
  int32_t session = loginOk("10.1.3.3", log, "admin");
  ASSERT_NE(session, 0);
  std::string package = makePackage(5000, 3);
  ASSERT_NE(QV_NET_Upgrade(session, package.c_str()), 0);
  ASSERT_TRUE(log.waitForAny({QV_EVENT_UPGRADE_DONE, QV_EVENT_UPGRADE_FAILED}, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto codes = log.codes();
  EXPECT_EQ(codes.back(), QV_EVENT_UPGRADE_FAILED);
  // No DONE event may arrive, and exactly one FAILED event; a duplicate result would fail here.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), QV_EVENT_UPGRADE_DONE), 0);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), QV_EVENT_UPGRADE_FAILED), 1);
  QV_NET_Logout(session);
  ::unlink(package.c_str());
}

TEST_F(QuilletLibrary, DeviceThatDropsTheLinkMidUploadGivesFailedThenDisconnected) {
  EventLog log;
  int32_t session = loginOk("10.1.3.4", log, "admin");
  ASSERT_NE(session, 0);
  // The package is sized so the device drops the link while the transfer is still running.
  std::string package = makePackage(512 * 1024, 4);
  ASSERT_NE(QV_NET_Upgrade(session, package.c_str()), 0);
  ASSERT_TRUE(log.waitFor(QV_EVENT_DISCONNECTED, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto codes = log.codes();
  auto failed = std::find(codes.begin(), codes.end(), QV_EVENT_UPGRADE_FAILED);
  auto lost = std::find(codes.begin(), codes.end(), QV_EVENT_DISCONNECTED);
  ASSERT_NE(failed, codes.end());
  // Iterator order in the code list gives event order; FAILED must come before DISCONNECTED.
  EXPECT_LT(failed, lost) << "the upgrade ends before the link is reported lost";
  EXPECT_EQ(codes.back(), QV_EVENT_DISCONNECTED);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), QV_EVENT_DISCONNECTED), 1);
  for (const auto& e : log.events())
    if (e.code == QV_EVENT_UPGRADE_PROGRESS) {
      // Every progress value stays below 50, the transfer range used by the upgrade test.
      EXPECT_LT(*e.percent, 50) << "never got past the transfer";
    }
  EXPECT_TRUE(sim_->waitFor("event quillet-dropped device=10.1.3.4"));
  // Once the link has dropped, the session still exists for Logout but can no longer start an
  // upgrade.
  EXPECT_EQ(QV_NET_Upgrade(session, package.c_str()), 0) << "no link, no upgrade";
  QV_NET_Logout(session);
  ::unlink(package.c_str());
}

TEST_F(QuilletLibrary, UpgradesThatCannotStartReturnZero) {
  EventLog failedLog;
  QuilletLoginInfo info = loginRecord("10.1.3.1", 80, QV_PORT_WEB, "admin", "wrong", failedLog);
  // A failed login still returns a nonzero session, which Upgrade must refuse.
  int32_t refused = QV_NET_Login(&info);
  ASSERT_TRUE(failedLog.waitFor(QV_EVENT_LOGIN_FAILED, 5000));
  std::string package = makePackage(100, 5);
  EXPECT_EQ(QV_NET_Upgrade(refused, package.c_str()), 0) << "login failed";
  // 12345 is a session number that no login returned.
  EXPECT_EQ(QV_NET_Upgrade(12345, package.c_str()), 0) << "unknown session";

  EventLog log;
  int32_t session = loginOk("10.1.3.1", log);
  ASSERT_NE(session, 0);
  // Missing file, directory, null path and zero-byte package are each refused synchronously with
  // 0.
  EXPECT_EQ(QV_NET_Upgrade(session, "/nonexistent/package.bin"), 0);
  EXPECT_EQ(QV_NET_Upgrade(session, "/tmp"), 0) << "a directory";
  EXPECT_EQ(QV_NET_Upgrade(session, nullptr), 0);
  std::string empty = makePackage(0, 6);
  EXPECT_EQ(QV_NET_Upgrade(session, empty.c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The log must hold only the login, so none of the refused calls above queued an event.
  EXPECT_EQ(log.codes(), std::vector<int32_t>{QV_EVENT_LOGIN_OK}) << "a refused upgrade sends no event";
  QV_NET_Logout(session);
  ::unlink(package.c_str());
  ::unlink(empty.c_str());
}

TEST_F(QuilletLibrary, NetworkChangeMovesTheDevice) {
  EventLog log;
  int32_t session = loginOk("10.1.3.5", log, "admin");
  ASSERT_NE(session, 0);
  QuilletNetParam now{};
  // The values read back are the ones the fleet gave 10.1.3.5.
  ASSERT_EQ(QV_NET_GetNetParam(session, &now), 1);
  EXPECT_STREQ(now.address, "10.1.3.5");
  EXPECT_STREQ(now.mask, "255.255.0.0");
  EXPECT_STREQ(now.gateway, "10.1.0.1");
  EXPECT_EQ(now.httpPort, 80);

  QuilletNetParam bad = now;
  std::strcpy(bad.address, "10.1.3.300");
  // An octet of 300 is invalid, and the call must fail without the device seeing it.
  EXPECT_EQ(QV_NET_SetNetParam(session, &bad), 0) << "refused before reaching the device";
  bad = now;
  bad.rtspPort = 0;
  // A zero RTSP port is refused in the same way.
  EXPECT_EQ(QV_NET_SetNetParam(session, &bad), 0);

  QuilletNetParam next = now;
  std::strcpy(next.address, "10.1.3.50");
  next.httpPort = 8080;
  next.dhcp = 1;
  // The move changes address, HTTP port and DHCP together, and the re-login below checks all
  // three.
  ASSERT_EQ(QV_NET_SetNetParam(session, &next), 1);
  ASSERT_TRUE(sim_->waitFor("event network-changed via=quillet old=10.1.3.5 ip=10.1.3.50"));
  // The device ends the session itself, and Logout is still called to release it.
  EXPECT_TRUE(log.waitFor(QV_EVENT_DISCONNECTED, 5000)) << "the device ends the session when it moves";
  QV_NET_Logout(session);

  EventLog there;
  // The new port must be given, since the device now serves HTTP on 8080.
  int32_t again = loginOk("10.1.3.50", there, "admin", 8080);
  ASSERT_NE(again, 0) << "found at its new address";
  QuilletNetParam moved{};
  ASSERT_EQ(QV_NET_GetNetParam(again, &moved), 1);
  EXPECT_STREQ(moved.address, "10.1.3.50");
  EXPECT_EQ(moved.httpPort, 8080);
  EXPECT_EQ(moved.dhcp, 1);
  QV_NET_Logout(again);

  EventLog old;
  // Nothing answers at the old address, so loginOk returns 0.
  EXPECT_EQ(loginOk("10.1.3.5", old, "admin"), 0) << "nothing left at the old address";
}

TEST_F(QuilletLibrary, LogoutEndsTheSessionWithoutFurtherEvents) {
  EventLog log;
  int32_t session = loginOk("10.1.3.1", log);
  ASSERT_NE(session, 0);
  std::string package = makePackage(256 * 1024, 7);
  ASSERT_NE(QV_NET_Upgrade(session, package.c_str()), 0);
  // Logout is called while the 256 KiB upgrade is still in flight.
  QV_NET_Logout(session);
  // Events that arrived before Logout returned are allowed; only later ones fail the check.
  size_t seen = log.events().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(log.events().size(), seen) << "no callback after the logout returned";
  QuilletNetParam p{};
  // After Logout the session number is unknown to the library, so GetNetParam returns 0.
  EXPECT_EQ(QV_NET_GetNetParam(session, &p), 0);
  QV_NET_Logout(session);  // twice is harmless
  ::unlink(package.c_str());
}

// A device of its own in side 2, which the test takes away.
class QuilletGoneDevice : public ::testing::Test {
 protected:
  // The device gets its own simulator in side 2, so killing it or downing its link leaves the
  // shared fleet alone.
  void SetUp() override {
    ASSERT_TRUE(testsupport::insideTestbed()) << "run inside tests/netns/testbed";
    char path[] = "/tmp/telvane-quillet-fleet-XXXXXX";
    // mkstemp only reserves a unique name; the fleet JSON is written to it by path on the next
    // lines.
    int fd = ::mkstemp(path);
    if (fd >= 0) ::close(fd);
    fleetPath_ = path;
    std::ofstream(fleetPath_) << R"({"interface": "eth0", "prefix_length": 16, "devices": [
      {"ip": "10.2.5.1", "mac": "00:1A:2B:05:00:01", "quillet": true, "onvif": false}]})";
    sim_ = std::make_unique<testsupport::ChildProcess>(
        testsupport::inSide(2, {testsupport::binDir() + "telvane-devsim", "--fleet", fleetPath_}), true);
    // Waits for the simulator to report ready before any login, with its output shown on timeout.
    ASSERT_TRUE(sim_->waitForOutput("ready devices=", 15000)) << sim_->output();
    QV_NET_Startup();
    QV_NET_SetWaitTime(1, 0, 2);
  }
  void TearDown() override {
    QV_NET_Cleanup();
    // Brings side 2's eth0 back up in case a test took it down; the command's result is not
    // checked.
    std::system(("nsenter -t " + std::to_string(testsupport::sidePid(2)) + " -n ip link set eth0 up").c_str());
    sim_.reset();
    ::unlink(fleetPath_.c_str());
  }
  std::string fleetPath_;
  std::unique_ptr<testsupport::ChildProcess> sim_;
};

TEST_F(QuilletGoneDevice, DeviceProcessEndingGivesDisconnected) {
  EventLog log;
  QuilletLoginInfo info = loginRecord("10.2.5.1", 80, QV_PORT_WEB, "admin", "admin", log);
  ASSERT_NE(QV_NET_Login(&info), 0);
  ASSERT_TRUE(log.waitFor(QV_EVENT_LOGIN_OK, 5000));
  // Idle for 1.5 s: any DISCONNECTED here would be a false loss of an idle link.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(log.codes(), std::vector<int32_t>{QV_EVENT_LOGIN_OK}) << "heartbeats keep an idle link up";
  // Ending the process closes its connections, so the loss should be reported without waiting for
  // a timeout.
  sim_->terminate();
  ASSERT_TRUE(log.waitFor(QV_EVENT_DISCONNECTED, 5000));
  EXPECT_EQ(log.codes(), (std::vector<int32_t>{QV_EVENT_LOGIN_OK, QV_EVENT_DISCONNECTED}));
}

TEST_F(QuilletGoneDevice, DeviceFallingSilentGivesDisconnected) {
  EventLog log;
  QuilletLoginInfo info = loginRecord("10.2.5.1", 80, QV_PORT_WEB, "admin", "admin", log);
  ASSERT_NE(QV_NET_Login(&info), 0);
  ASSERT_TRUE(log.waitFor(QV_EVENT_LOGIN_OK, 5000));
  // The device's link goes down: no end-of-stream ever arrives, only silence.
  ASSERT_EQ(
      std::system(("nsenter -t " + std::to_string(testsupport::sidePid(2)) + " -n ip link set eth0 down").c_str()), 0);
  auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(log.waitFor(QV_EVENT_DISCONNECTED, 8000));
  // The DISCONNECTED event may not arrive within a second of the link going down, because with the
  // link down only silence reveals the loss.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000)) << "not before the wait";
  EXPECT_EQ(log.codes(), (std::vector<int32_t>{QV_EVENT_LOGIN_OK, QV_EVENT_DISCONNECTED}));
}

}  // namespace
