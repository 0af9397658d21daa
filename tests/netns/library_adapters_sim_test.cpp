// testbed: --sides 1
// links: telvane_cli_lib
// The device-library adapters against simulated devices: real Pellora and Quillet logins whose
// results reach a real message loop as 16024 / 16025 (never on the caller's thread), a lost
// Quillet link as 16029, and the Quillet login helper ending the stored session first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "telvane/cli/message_loop.h"
#include "telvane/command/library_timing.h"
#include "telvane/libraries/pellora_library.h"
#include "telvane/libraries/quillet_library.h"
#include "tests/netns/web_sim_fixture.h"

using namespace telvane;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFleet = R"([
  {"ip": "10.1.7.1", "mac": "00:1A:2B:07:00:01", "type": 300, "quillet": true, "quillet_password": "secret",
   "onvif": false},
  {"ip": "10.1.7.2", "mac": "00:1A:2B:07:00:02", "type": 300, "quillet": true, "quillet_login": "refuse",
   "onvif": false},
  {"ip": "10.1.7.3", "mac": "00:1A:2B:07:00:03", "onvif": true, "onvif_auth": true, "onvif_password": "s3cret",
   "http_port": 81},
  {"ip": "10.1.7.4", "mac": "00:1A:2B:07:00:04", "quillet": true, "quillet_progress": [10, 60, 100],
   "quillet_step_ms": 50, "onvif": false},
  {"ip": "10.1.7.5", "mac": "00:1A:2B:07:00:05", "quillet": true, "quillet_stop_after": 65536, "onvif": false}
])";

// mkstemp only reserves a unique name. Its descriptor is closed at once, and the file is rewritten
// by path with `size` bytes of 'x'. The caller unlinks the returned path.
std::string makePackage(size_t size) {
  char path[] = "/tmp/telvane-adapter-pkg-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd >= 0) ::close(fd);
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  return path;
}

// The fleet starts once per suite in the static SetUpTestSuite. Both libraries are started and
// cleaned up around each test, so no session state carries from one test into the next.
class LibraryAdapters : public webtest::SharedWebSimTest {
 protected:
  static void SetUpTestSuite() { startFleet(kFleet); }
  void SetUp() override {
    // Each library is started before its wait times are set, and both get the same shared
    // kLibrary* timing constants.
    QV_NET_Startup();
    QV_NET_SetWaitTime(kLibraryWaitSeconds, kLibraryLoginAttempts, kLibraryRetrySeconds);
    ZT_NET_Startup();
    ZT_NET_SetWaitTime(kLibraryWaitSeconds, kLibraryLoginAttempts, kLibraryRetrySeconds);
  }
  // The adapters log out their sessions before Cleanup, while the libraries that hold those
  // sessions are still started.
  void TearDown() override {
    quillet_.logoutAll();
    pellora_.logoutAll();
    QV_NET_Cleanup();
    ZT_NET_Cleanup();
  }

  // The ids of the messages that arrive within `limit`, stopping at the first of `until`.
  std::vector<uint32_t> collect(std::chrono::milliseconds limit, std::initializer_list<uint32_t> until) {
    // Example: collect(10s, {OK, FAILED}) returns as soon as either id is seen, so the last id
    // returned is the result. With an empty `until` it gathers everything that arrives until the
    // limit.
    std::vector<uint32_t> ids;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::deque<Message> batch;
    while (std::chrono::steady_clock::now() < deadline) {
      // Waits no later than the shared deadline, so the limit is kept however many batches arrive.
      loop_.takeAll(deadline, batch);
      for (const Message& m : batch) {
        ids.push_back(m.id);
        for (uint32_t u : until)
          if (m.id == u) return ids;
      }
    }
    return ids;
  }

  // loop_ and sessions_ are declared before the adapters that take references to them. Members are
  // therefore built first and destroyed last, which keeps those references valid.
  cli::MessageLoop loop_;
  LoginSessions sessions_;
  CPelloraLibrary pellora_{loop_};
  CQuilletLibrary quillet_{loop_, sessions_};
};

// Port 80 and user "admin"; only the address and password vary between cases.
QuilletLoginFields quilletFields(const std::string& address, const std::string& password) {
  QuilletLoginFields f;
  f.address = address;
  f.port = 80;
  f.user = "admin";
  f.password = password;
  return f;
}

PelloraLoginRequest pelloraRequest(const std::string& password) {
  PelloraLoginRequest r;
  r.address = "10.1.7.3";
  r.port = 8000;
  r.user = "admin";
  r.password = password;
  return r;
}

}  // namespace

TEST_F(LibraryAdapters, QuilletLoginResultsArriveAsMessages) {
  struct Case {
    const char* address;
    const char* password;
    uint32_t expected;
  };
  for (const Case& c : {Case{"10.1.7.1", "secret", WM_APP_LOGIN_OK}, Case{"10.1.7.1", "guess", WM_APP_LOGIN_FAILED},
                        Case{"10.1.7.2", "secret", WM_APP_LOGIN_FAILED}}) {
    // login returns a nonzero session at once. The verdict comes later, as a message on loop_.
    const int32_t session = quillet_.quilletLogin(quilletFields(c.address, c.password));
    ASSERT_NE(session, 0) << c.address;
    const auto ids = collect(10s, {WM_APP_LOGIN_OK, WM_APP_LOGIN_FAILED});
    ASSERT_FALSE(ids.empty()) << c.address << " " << c.password;
    EXPECT_EQ(ids.back(), c.expected) << c.address << " " << c.password;
    quillet_.quilletLogout(session);
  }
  // The simulator must have logged at least one Quillet login.
  EXPECT_TRUE(sim_->waitFor("quillet-login")) << sim_->process().output();
}

TEST_F(LibraryAdapters, PelloraLoginResultsArriveAsMessages) {
  // Each case is a password and the message its login must end with.
  for (auto [password, expected] : {std::pair{"s3cret", WM_APP_LOGIN_OK}, std::pair{"guess", WM_APP_LOGIN_FAILED}}) {
    const int32_t session = pellora_.pelloraLogin(pelloraRequest(password));
    ASSERT_NE(session, 0);
    const auto ids = collect(15s, {WM_APP_LOGIN_OK, WM_APP_LOGIN_FAILED});
    ASSERT_FALSE(ids.empty()) << password;
    EXPECT_EQ(ids.back(), expected) << password;
    // One attempt per login: no second result follows.
    EXPECT_TRUE(collect(500ms, {}).empty());
    pellora_.pelloraLogout(session);
  }
}

TEST_F(LibraryAdapters, TheQuilletHelperEndsTheStoredSessionBeforeANewLogin) {
  QuilletLoginRequest request;
  request.password = "secret";
  request.deviceAddress = "10.1.7.1";
  request.webPort = "80";
  request.userName = "admin";
  request.loginFlag = 1;
  // loginFlag 1 reaches the device as "flag=1", which the simulator logs.
  const int32_t first = quillet_.login(request);
  ASSERT_NE(first, 0);
  // The helper stores the session it opened in the shared LoginSessions.
  EXPECT_EQ(sessions_.quilletSession, first);
  ASSERT_EQ(collect(10s, {WM_APP_LOGIN_OK}).back(), WM_APP_LOGIN_OK);
  EXPECT_TRUE(sim_->waitFor("flag=1")) << sim_->process().output();

  // Same request again: the stored session is replaced, and the earlier one is ended by the
  // helper.
  const int32_t second = quillet_.login(request);
  ASSERT_NE(second, 0);
  EXPECT_EQ(sessions_.quilletSession, second);
  // The first session was logged out by us: its end is not reported as a lost link, and the new
  // login succeeds.
  const auto ids = collect(10s, {WM_APP_LOGIN_OK});
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.back(), WM_APP_LOGIN_OK);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), WM_APP_DISCONNECTED), 0);
}

TEST_F(LibraryAdapters, AQuilletUpgradeReportsProgressEndAndLostLinkAsMessages) {
  const std::string package = makePackage(200000);
  struct Case {
    const char* address;
    std::vector<uint32_t> last;  // the messages that end the run, in order
  };
  for (const Case& c :
       {Case{"10.1.7.4", {WM_APP_UPGRADE_STATE1}}, Case{"10.1.7.5", {WM_APP_UPGRADE_STATE2, WM_APP_DISCONNECTED}}}) {
    // Reset to -1, so reading 100 afterwards proves this run's progress reached the end.
    sessions_.quilletProgress = -1;
    QuilletLoginRequest request{"admin", c.address, "80", "admin", 0};
    const int32_t session = quillet_.login(request);
    ASSERT_NE(session, 0);
    ASSERT_EQ(collect(10s, {WM_APP_LOGIN_OK, WM_APP_LOGIN_FAILED}).back(), WM_APP_LOGIN_OK) << c.address;
    ASSERT_NE(quillet_.upgrade(session, package), 0);
    // Stops at the final message each case expects.
    const auto ids = collect(20s, {c.last.back()});
    ASSERT_GE(ids.size(), c.last.size()) << c.address;
    // The last ids received must equal `last` in order.
    EXPECT_TRUE(std::equal(c.last.begin(), c.last.end(), ids.end() - static_cast<long>(c.last.size()))) << c.address;
    if (c.last.front() == WM_APP_UPGRADE_STATE1) {
      // At least three STATE0 messages: one each for 10, 60 and 100, plus the upload.
      EXPECT_GE(std::count(ids.begin(), ids.end(), WM_APP_UPGRADE_STATE0), 3) << "10, 60 and 100, and the upload";
      EXPECT_EQ(sessions_.quilletProgress.load(), 100);
    }
    quillet_.logout(session);
  }
  ::unlink(package.c_str());
}
