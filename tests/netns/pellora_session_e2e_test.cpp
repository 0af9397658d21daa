// testbed: --sides 1
// Pellora's sessions through the real Miravon against simulated ONVIF devices in the test bed: a
// change that really moves the device and is found again by the next search, a wrong password,
// a device whose clock differs from ours, PTZ moves reaching the device, refused changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "pellora/pellora.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;
using namespace std::chrono_literals;

namespace {

// Login events and search results, as a caller of the library keeps them.
class Inbox {
 public:
  // Records the handle and event code; the intptr_t parameter is ignored here.
  static void onEvent(int32_t handle, int32_t code, intptr_t, void* user) {
    auto* self = static_cast<Inbox*>(user);
    std::lock_guard guard(self->lock_);
    self->events_.push_back({handle, code});
    self->wake_.notify_all();
  }
  // A null result marks the end of a search. Every other result is copied by value into found_.
  static void onFound(const OnvifResult* r, void* user) {
    auto* self = static_cast<Inbox*>(user);
    std::lock_guard guard(self->lock_);
    if (r)
      self->found_.push_back(*r);
    else
      self->searchEnded_ = true;
    self->wake_.notify_all();
  }
  // Uses countLocked because the predicate runs with lock_ already held. Calling count() there
  // would lock the non-recursive mutex a second time.
  bool waitFor(int32_t code, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return wake_.wait_for(guard, limit, [&] { return countLocked(code) > 0; });
  }
  bool waitSearchEnd(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return wake_.wait_for(guard, limit, [&] { return searchEnded_; });
  }
  size_t count(int32_t code) {
    std::lock_guard guard(lock_);
    return countLocked(code);
  }
  std::vector<OnvifResult> found() {
    std::lock_guard guard(lock_);
    return found_;
  }

 private:
  // Needs lock_ to be held by the caller.
  size_t countLocked(int32_t code) const {
    size_t n = 0;
    for (const auto& e : events_) n += e.second == code;
    return n;
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::pair<int32_t, int32_t>> events_;
  std::vector<OnvifResult> found_;
  bool searchEnded_ = false;
};

// Fills only address, mask, gateway and HTTP port. Every other field stays zero from value
// initialization. The tests pass an empty gateway or port 0 where those values play no part.
OnvifResult change(const char* address, const char* mask, const char* gateway, int port) {
  OnvifResult r{};
  std::strcpy(r.addressBlock, address);
  std::strcpy(r.netmask, mask);
  std::strcpy(r.gateway, gateway);
  r.httpPort = port;
  return r;
}

class PelloraSessions : public testing::Test {
 protected:
  // The "defaults" apply to every device unless it overrides them. Mover turns ONVIF
  // authentication off, Skewed has its clock offset by onvif_clock_skew, and Pan keeps the
  // defaults.
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
    fleet_ = "/tmp/pellora-sessions-" + std::to_string(::getpid()) + ".json";
    std::ofstream(fleet_) << R"({
      "interface": "eth0", "prefix_length": 16,
      "defaults": {"mask": "255.255.255.0", "gateway": "10.1.1.254", "dns": "10.1.1.253",
                   "onvif_password": "s3cret", "onvif_auth": true, "http_port": 80},
      "devices": [
        {"ip": "10.1.1.21", "mac": "00:1a:2b:00:02:21", "name": "Mover", "onvif_auth": false},
        {"ip": "10.1.1.22", "mac": "00:1a:2b:00:02:22", "name": "Skewed", "onvif_clock_skew": 5400},
        {"ip": "10.1.1.23", "mac": "00:1a:2b:00:02:23", "name": "Pan"}
      ]})";
    sim_ = std::make_unique<ChildProcess>(
        testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--interface", "eth0", "--fleet", fleet_}),
        true);
    ASSERT_TRUE(sim_->waitForOutput("ready", 10000)) << sim_->output();
    ZT_NET_Startup();
    ZT_NET_SetWaitTime(2, 0, 10);  // as the program uses it: one attempt per login
  }
  // Logs out every handle login() kept, even one a test already logged out. fleet_ is empty only
  // when SetUp skipped, and then the library was never started.
  void TearDown() override {
    for (int32_t h : handles_) ZT_NET_Logout(h);
    if (!fleet_.empty()) {
      ZT_NET_Cleanup();
      ::unlink(fleet_.c_str());
    }
  }

  // A nonzero handle comes back before the login is decided. The outcome arrives later as LOGIN_OK
  // or LOGIN_FAILED through Inbox::onEvent. Every nonzero handle is kept for TearDown.
  int32_t login(const char* address, const char* password, Inbox& inbox) {
    ZT_NET_CLIENTINFO info{};
    std::strcpy(info.address, address);
    info.port = 8000;
    std::strcpy(info.user, "admin");
    std::strcpy(info.password, password);
    info.userData = &inbox;
    info.callback = Inbox::onEvent;
    const int32_t handle = ZT_NET_Login(&info);
    if (handle) handles_.push_back(handle);
    return handle;
  }

  // Searches the output already read first, so a line consumed by an earlier wait still counts.
  // Only then does it wait up to timeoutMs for more.
  bool simSaid(const std::string& text, int timeoutMs = 3000) {
    return sim_->output().find(text) != std::string::npos || sim_->waitForOutput(text, timeoutMs);
  }

  std::string fleet_;
  std::unique_ptr<ChildProcess> sim_;
  std::vector<int32_t> handles_;
};

TEST_F(PelloraSessions, ChangeMovesTheDeviceAndTheNextSearchFindsItThere) {
  Inbox inbox;
  const int32_t handle = login("10.1.1.21", "s3cret", inbox);
  ASSERT_NE(handle, 0);
  ASSERT_TRUE(inbox.waitFor(ZT_NET_EVENT_LOGIN_OK, 10s));
  // Reads of this device are open (so that the search can read its settings); changes never are.
  OnvifResult wanted = change("10.1.2.50", "255.255.0.0", "10.1.0.254", 8000);
  EXPECT_EQ(ZT_NET_SetNetParam(handle, &wanted), 1);
  EXPECT_EQ(ZT_NET_Logout(handle), 1);
  // The Logout above returns before the device has moved, so the move is confirmed from the
  // simulator's log of the change and of the set and reboot operations that caused it.
  ASSERT_TRUE(simSaid("network-changed via=onvif old=10.1.1.21 ip=10.1.2.50 mask=255.255.0.0")) << sim_->output();
  EXPECT_TRUE(simSaid("op=SetNetworkInterfaces auth=ok status=200"));
  EXPECT_TRUE(simSaid("op=SystemReboot auth=ok status=200"));

  Inbox search;
  // The search ends when onFound receives a null result. StopSearchDevice is still called to
  // release the search object.
  void* s = ZT_NET_StartSearchDevice(1, Inbox::onFound, &search);
  ASSERT_TRUE(search.waitSearchEnd(15s));
  ZT_NET_StopSearchDevice(s);
  bool atNew = false, atOld = false;
  for (const OnvifResult& r : search.found()) {
    const std::string address = r.addressBlock;
    if (address == "10.1.1.21") atOld = true;
    if (address != "10.1.2.50") continue;
    atNew = true;
    EXPECT_STREQ(r.netmask, "255.255.0.0");
    EXPECT_STREQ(r.gateway, "10.1.0.254");
    EXPECT_STREQ(r.deviceName, "Mover");
  }
  EXPECT_TRUE(atNew) << sim_->output();
  EXPECT_FALSE(atOld);
}

TEST_F(PelloraSessions, WrongPasswordReportsOneFailedLogin) {
  Inbox inbox;
  const int32_t handle = login("10.1.1.21", "guess", inbox);
  ASSERT_NE(handle, 0);
  ASSERT_TRUE(inbox.waitFor(ZT_NET_EVENT_LOGIN_FAILED, 10s));
  // Gives a second failure event 300 ms to arrive before the counts are checked. With one attempt
  // per login, exactly one LOGIN_FAILED is expected.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(inbox.count(ZT_NET_EVENT_LOGIN_FAILED), 1u);
  EXPECT_EQ(inbox.count(ZT_NET_EVENT_LOGIN_OK), 0u);
  // The simulator logs a rejected password as auth=bad and answers with status 400.
  EXPECT_TRUE(simSaid("device=10.1.1.21 op=GetDeviceInformation auth=bad status=400"));
  // A change on a session that never logged in reaches nobody.
  OnvifResult wanted = change("10.1.2.51", "255.255.0.0", "", 0);
  // The handle is nonzero but the login failed. The change is refused with 0, and the simulator
  // never logs a network change.
  EXPECT_EQ(ZT_NET_SetNetParam(handle, &wanted), 0);
  EXPECT_EQ(sim_->output().find("network-changed"), std::string::npos);
}

TEST_F(PelloraSessions, LoginUsesTheDevicesClock) {
  Inbox inbox;
  ASSERT_NE(login("10.1.1.22", "s3cret", inbox), 0);
  // Skewed's clock is offset in the fleet file. A login that succeeds, and a request the simulator
  // logs as auth=ok, show that the credentials are accepted in spite of the offset.
  EXPECT_TRUE(inbox.waitFor(ZT_NET_EVENT_LOGIN_OK, 10s));
  EXPECT_EQ(inbox.count(ZT_NET_EVENT_LOGIN_FAILED), 0u);
  EXPECT_TRUE(simSaid("device=10.1.1.22 op=GetDeviceInformation auth=ok status=200"));
}

TEST_F(PelloraSessions, PtzMovesReachTheDevice) {
  Inbox inbox;
  const int32_t handle = login("10.1.1.23", "s3cret", inbox);
  ASSERT_TRUE(inbox.waitFor(ZT_NET_EVENT_LOGIN_OK, 10s));
  // The test expects command 3 at 50 to show as pan -0.50, command 9 at 100 as zoom 1.00, and
  // command 0 as a stop.
  ZT_NET_PTZCMD left{3, 50, 0}, zoomIn{9, 100, 0}, stop{0, 0, 0};
  // PTZ takes a channel handle, session << 16. The last call in this test passes the bare session
  // handle and expects 0.
  EXPECT_EQ(ZT_NET_PTZCtrl(handle << 16, &left), 1);
  EXPECT_TRUE(simSaid("onvif-ptz device=10.1.1.23 op=ContinuousMove profile=Profile_1 moving pan=-0.50 tilt=0.00"));
  EXPECT_EQ(ZT_NET_PTZCtrl(handle << 16, &zoomIn), 1);
  EXPECT_TRUE(simSaid("op=ContinuousMove profile=Profile_1 moving pan=0.00 tilt=0.00 zoom=1.00"));
  EXPECT_EQ(ZT_NET_PTZCtrl(handle << 16, &stop), 1);
  EXPECT_TRUE(simSaid("onvif-ptz device=10.1.1.23 op=Stop profile=Profile_1 stopped"));
  EXPECT_EQ(ZT_NET_PTZCtrl(handle, &stop), 0) << "a session handle is no channel handle";
}

TEST_F(PelloraSessions, RefusedChangesReturnZero) {
  Inbox inbox;
  const int32_t handle = login("10.1.1.23", "s3cret", inbox);
  ASSERT_TRUE(inbox.waitFor(ZT_NET_EVENT_LOGIN_OK, 10s));
  struct Case {
    const char* what;
    OnvifResult record;
  };
  // Each case must be refused with 0. The web interface's port 80, a mask whose one-bits are not
  // contiguous, a multicast address and an empty address are all rejected.
  const Case cases[] = {
      {"port of the web interface", change("10.1.1.23", "255.255.255.0", "10.1.1.254", 80)},
      {"mask with a hole", change("10.1.2.52", "255.0.255.0", "10.1.1.254", 8000)},
      {"multicast address", change("224.1.2.3", "255.255.255.0", "", 8000)},
      {"no address", change("", "255.255.255.0", "", 8000)},
  };
  for (const Case& c : cases) EXPECT_EQ(ZT_NET_SetNetParam(handle, &c.record), 0) << c.what;
  // Adding 65536 sets a bit above the low 16, so the value is not a session handle, and
  // SetNetParam refuses it.
  EXPECT_EQ(ZT_NET_SetNetParam(65536 + handle, &cases[0].record), 0) << "channel handle";
  // Reads another 300 ms of output so that the device's answers to the refused changes are in
  // `out` before it is searched.
  sim_->readAll(300);
  const std::string& out = sim_->output();
  // Both the protocols request and the interfaces request reached the device with good credentials
  // and were answered with status 400.
  EXPECT_NE(out.find("op=SetNetworkProtocols auth=ok status=400"), std::string::npos) << out;
  EXPECT_NE(out.find("op=SetNetworkInterfaces auth=ok status=400"), std::string::npos) << out;
  // The device stays where it is: nothing asked it to reboot into new settings.
  EXPECT_EQ(out.find("op=SystemReboot"), std::string::npos) << out;
  // Neither refused address shows up in the log as the device's new address.
  EXPECT_EQ(out.find("ip=10.1.2.52"), std::string::npos) << out;
  EXPECT_EQ(out.find("ip=224.1.2.3"), std::string::npos) << out;
}

}  // namespace
