// testbed: --sides 2 --host-addrs 2
// The ONVIF search through Pellora's exports and the real Miravon against simulated ONVIF devices:
// one record per device whatever the copies, settings read where the device allows it, the
// second host link reached only when probing through every interface, and stopping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pellora/pellora.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;
using namespace std::chrono_literals;

namespace {

// One listed record, with every OnvifResult field these tests read.
struct Found {
  std::string ip, mask, gateway, name, mac, dns, serviceUrl;
  int32_t type = 0, port = 0, channels = 0;
  uint8_t dhcp = 0;
};

std::string text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// Unlike a single ended flag, ends_ counts end reports, so a second one is visible to the tests.
class Collector {
 public:
  static void callback(const OnvifResult* r, void* user) { static_cast<Collector*>(user)->take(r); }

  void take(const OnvifResult* r) {
    std::lock_guard guard(lock_);
    ++calls_;
    // afterStop_ is checked before the null test so that an end report after stop counts as well.
    if (afterStop_) ++callsAfterStop_;
    if (!r) {
      ++ends_;
      wake_.notify_all();
      return;
    }
    Found f;
    f.ip = text(r->addressBlock, sizeof r->addressBlock);
    size_t ipLen = f.ip.size();
    // The service URL follows the IP's NUL inside addressBlock; it is read only if the block has
    // room past that NUL.
    if (ipLen + 1 < sizeof r->addressBlock)
      f.serviceUrl = text(r->addressBlock + ipLen + 1, sizeof r->addressBlock - ipLen - 1);
    f.mask = text(r->netmask, sizeof r->netmask);
    f.gateway = text(r->gateway, sizeof r->gateway);
    f.name = text(r->deviceName, sizeof r->deviceName);
    f.mac = text(r->mac, sizeof r->mac);
    f.dns = text(r->dns, sizeof r->dns);
    f.type = r->recordType;
    f.port = r->httpPort;
    f.channels = r->channelCount;
    f.dhcp = r->dhcpEnabled;
    found_.push_back(f);
    wake_.notify_all();
  }
  bool waitEnd(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return wake_.wait_for(guard, limit, [this] { return ends_ > 0; });
  }
  bool waitFound(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // Wakes as soon as at least n records have arrived, without waiting for the end.
    return wake_.wait_for(guard, limit, [&] { return found_.size() >= n; });
  }
  void markStopped() {
    std::lock_guard guard(lock_);
    afterStop_ = true;
  }
  std::vector<Found> found() {
    std::lock_guard guard(lock_);
    return found_;
  }
  int ends() {
    std::lock_guard guard(lock_);
    return ends_;
  }
  int callsAfterStop() {
    std::lock_guard guard(lock_);
    return callsAfterStop_;
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Found> found_;
  int ends_ = 0, calls_ = 0, callsAfterStop_ = 0;
  bool afterStop_ = false;
};

// A later record with the same IP overwrites the earlier one, so the map is smaller than the list
// exactly when an address was listed twice. std::map also orders the IPs as strings.
std::map<std::string, Found> byIp(const std::vector<Found>& list) {
  std::map<std::string, Found> m;
  for (const Found& f : list) m[f.ip] = f;
  return m;
}

// Files written here are unlinked by TearDownTestSuite, not per test.
std::string writeFile(const std::string& name, const std::string& content) {
  std::string path = "/tmp/" + name + "-" + std::to_string(::getpid()) + ".json";
  std::ofstream(path) << content;
  return path;
}

class OnvifSearch : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::insideTestbed()) return;
    side1_ = writeFile("onvif-side1", R"({
      "defaults": {"mask": "255.255.255.0", "gateway": "10.1.1.254", "onvif_port": 8000},
      "devices": [
        {"ip": "10.1.1.1", "mac": "00:1a:2b:00:01:01", "name": "Front Door"},
        {"ip": "10.1.1.2", "mac": "00:1a:2b:00:01:02", "name": "Yard", "mask": "255.255.0.0", "gateway": "10.1.0.1"},
        {"ip": "10.1.1.3", "mac": "00:1a:2b:00:01:03", "name": "Caf\u00e9 #3", "dhcp": true},
        {"ip": "10.1.1.4", "mac": "00:1a:2b:00:01:04", "name": "Twice", "onvif_copies": 3},
        {"ip": "10.1.1.5", "mac": "00:1a:2b:00:01:05", "name": "Locked", "onvif_auth": true},
        {"ip": "10.1.1.6", "mac": "00:1a:2b:00:01:06", "name": "Mute", "onvif": false}
      ]})");
    side2_ = writeFile("onvif-side2", R"({
      "devices": [{"ip": "10.2.1.1", "mac": "00:1a:2b:00:02:01", "name": "Far", "gateway": "10.2.255.254",
                   "mask": "255.255.0.0"}]})");
    ZT_NET_Startup();
    ZT_NET_SetWaitTime(2, 0, 10);
  }
  static void TearDownTestSuite() {
    if (!testsupport::insideTestbed()) return;
    ZT_NET_Cleanup();
    ::unlink(side1_.c_str());
    ::unlink(side2_.c_str());
  }
  // Each test starts fresh simulators, so their event output holds only that test's probes and
  // requests.
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
    sim1_ = simulate(1, side1_);
    sim2_ = simulate(2, side2_);
  }

  std::unique_ptr<ChildProcess> simulate(int side, const std::string& fleet) {
    auto sim = std::make_unique<ChildProcess>(
        testsupport::inSide(side, {testsupport::binDir() + "telvane-devsim", "--interface", "eth0", "--fleet", fleet}),
        true);
    EXPECT_TRUE(sim->waitForOutput("ready", 10000)) << sim->output();
    return sim;
  }

  // Runs one search to its end and checks that exactly one end report came. The flag is passed
  // through unchanged.
  std::vector<Found> search(int32_t flag) {
    Collector c;
    void* handle = ZT_NET_StartSearchDevice(flag, Collector::callback, &c);
    EXPECT_NE(handle, nullptr);
    EXPECT_TRUE(c.waitEnd(20s)) << "no end report";
    EXPECT_EQ(ZT_NET_StopSearchDevice(handle), 0);
    EXPECT_EQ(c.ends(), 1);
    return c.found();
  }

  // Drains the child's output, then collects each line containing prefix, from the match to the
  // next newline. On a last line with no newline, end is npos, so substr takes the rest and the
  // next find ends the loop.
  static std::vector<std::string> lines(ChildProcess& sim, const std::string& prefix) {
    sim.readAll(300);
    std::vector<std::string> out;
    size_t pos = 0;
    const std::string& all = sim.output();
    while ((pos = all.find(prefix, pos)) != std::string::npos) {
      size_t end = all.find('\n', pos);
      out.push_back(all.substr(pos, end - pos));
      pos = end;
    }
    return out;
  }

  static inline std::string side1_, side2_;
  std::unique_ptr<ChildProcess> sim1_, sim2_;
};

TEST_F(OnvifSearch, DefaultInterfaceFindsEachOnvifDeviceOnceWithItsSettings) {
  std::vector<Found> found = search(0);
  auto m = byIp(found);
  ASSERT_EQ(found.size(), m.size()) << "a device was listed twice";
  std::vector<std::string> ips;
  for (auto& [ip, f] : m) ips.push_back(ip);
  // The IPs come from the map, so this comparison does not depend on the order of arrival.
  EXPECT_EQ(ips, (std::vector<std::string>{"10.1.1.1", "10.1.1.2", "10.1.1.3", "10.1.1.4", "10.1.1.5"}));

  struct Expect {
    const char* ip;
    const char* name;
    const char* mask;
    const char* gateway;
  };
  const Expect expected[] = {
      {"10.1.1.1", "Front Door", "255.255.255.0", "10.1.1.254"},
      {"10.1.1.2", "Yard", "255.255.0.0", "10.1.0.1"},
      {"10.1.1.3", "Caf\xC3\xA9 #3", "255.255.255.0", "10.1.1.254"},
      {"10.1.1.4", "Twice", "255.255.255.0", "10.1.1.254"},
      {"10.1.1.5", "Locked", "", ""},  // refuses unauthenticated reads: listed, settings empty
  };
  for (const Expect& e : expected) {
    ASSERT_TRUE(m.count(e.ip)) << e.ip;
    const Found& f = m[e.ip];
    EXPECT_EQ(f.name, e.name) << e.ip;
    EXPECT_EQ(f.mask, e.mask) << e.ip;
    EXPECT_EQ(f.gateway, e.gateway) << e.ip;
    EXPECT_EQ(f.type, 900);
    EXPECT_EQ(f.port, 8000);
    // Whatever the device told, these reach the caller empty.
    EXPECT_EQ(f.mac, "");
    EXPECT_EQ(f.dns, "");
    EXPECT_EQ(f.channels, 0);
    EXPECT_EQ(f.dhcp, 0);
    EXPECT_EQ(f.serviceUrl, std::string("http://") + e.ip + ":8000/onvif/device_service");
  }
  // Only one Probe left the host (one socket), and the locked device refused without credentials.
  auto probes = lines(*sim1_, "event onvif-probe");
  EXPECT_FALSE(probes.empty());
  for (const auto& p : probes) EXPECT_NE(p.find("from=10.1.0.1:"), std::string::npos) << p;
  // The locked device answered 400 to GetNetworkInterfaces sent with no authentication, which is
  // why its mask and gateway are expected empty.
  auto refused = lines(*sim1_, "event onvif-request device=10.1.1.5 op=GetNetworkInterfaces auth=none status=400");
  EXPECT_FALSE(refused.empty());
  EXPECT_TRUE(lines(*sim2_, "event onvif-probe").empty()) << "probe reached the second link";
}

TEST_F(OnvifSearch, EveryInterfaceReachesTheSecondLinkAndStillListsEachOnce) {
  std::vector<Found> found = search(1);
  auto m = byIp(found);
  ASSERT_EQ(found.size(), m.size()) << "a device was listed twice";
  // Six records: the five ONVIF devices of side 1 plus Far on side 2.
  EXPECT_EQ(m.size(), 6u);
  ASSERT_TRUE(m.count("10.2.1.1"));
  EXPECT_EQ(m["10.2.1.1"].name, "Far");
  EXPECT_EQ(m["10.2.1.1"].mask, "255.255.0.0");
  EXPECT_EQ(m["10.2.1.1"].gateway, "10.2.255.254");
  // Mute has ONVIF off, so it is never listed even when every interface is probed.
  EXPECT_FALSE(m.count("10.1.1.6"));
  // Both host addresses of the first link probed, so side 1 answered each of them.
  auto probes = lines(*sim1_, "event onvif-probe");
  bool fromFirst = false, fromSecond = false;
  for (const auto& p : probes) {
    fromFirst |= p.find("from=10.1.0.1:") != std::string::npos;
    fromSecond |= p.find("from=10.1.0.2:") != std::string::npos;
  }
  EXPECT_TRUE(fromFirst && fromSecond);
}

TEST_F(OnvifSearch, NoCallbackAfterStopReturns) {
  // A longer wait time makes the search still be running at stop. The setting is restored at the
  // end because the suite shares one Startup.
  ZT_NET_SetWaitTime(5, 0, 10);
  Collector c;
  void* handle = ZT_NET_StartSearchDevice(1, Collector::callback, &c);
  ASSERT_TRUE(c.waitFound(1, 10s));
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(ZT_NET_StopSearchDevice(handle), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s) << "stop waited for the whole search";
  c.markStopped();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(c.callsAfterStop(), 0);
  // The search was stopped before it finished, and no end report may follow a stop.
  EXPECT_EQ(c.ends(), 0);
  ZT_NET_SetWaitTime(2, 0, 10);
}

TEST_F(OnvifSearch, StopFromInsideTheCallbackEndsTheSearch) {
  struct SelfStop {
    void* handle = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    int calls = 0;
  } s;
  // The lock is held before the search starts. The callback locks it too, so it cannot read
  // s.handle until wait_for releases the lock, after the assignment.
  std::unique_lock guard(s.lock);
  s.handle = ZT_NET_StartSearchDevice(
      0,
      [](const OnvifResult*, void* user) {
        auto* self = static_cast<SelfStop*>(user);
        std::lock_guard g(self->lock);
        // Only the first callback stops the search; any later call would raise calls above 1.
        if (++self->calls == 1) ZT_NET_StopSearchDevice(self->handle);
        self->wake.notify_all();
      },
      &s);
  ASSERT_TRUE(s.wake.wait_for(guard, 10s, [&] { return s.calls > 0; }));
  guard.unlock();
  // The sleep outlasts the wait time. calls staying at 1 means neither further results nor an end
  // report followed the stop made inside the callback.
  std::this_thread::sleep_for(3000ms);  // longer than the wait time
  guard.lock();
  EXPECT_EQ(s.calls, 1);
}

// Two concurrent searches with different flags. Each must get its own full set with no duplicates:
// 5 on the default interface, 6 through every interface.
TEST_F(OnvifSearch, SeveralSearchesAtOnceEachGetTheirOwnResults) {
  Collector a, b;
  void* ha = ZT_NET_StartSearchDevice(0, Collector::callback, &a);
  void* hb = ZT_NET_StartSearchDevice(1, Collector::callback, &b);
  EXPECT_TRUE(a.waitEnd(20s));
  EXPECT_TRUE(b.waitEnd(20s));
  EXPECT_EQ(ZT_NET_StopSearchDevice(ha), 0);
  EXPECT_EQ(ZT_NET_StopSearchDevice(hb), 0);
  EXPECT_EQ(byIp(a.found()).size(), 5u);
  EXPECT_EQ(a.found().size(), 5u);
  EXPECT_EQ(byIp(b.found()).size(), 6u);
  EXPECT_EQ(b.found().size(), 6u);
}

}  // namespace
