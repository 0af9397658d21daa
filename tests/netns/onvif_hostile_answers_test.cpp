// testbed: --sides 1
// The ONVIF search through Pellora's exports against a hostile WS-Discovery peer
// (tests/netns/probe_forger.py) beside a real simulated device: forged answers are not listed,
// nothing on this host is queried, a stolen endpoint does not push the real device out, and a
// flood of answers neither grows the search without bound nor holds up the stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pellora/pellora.h"
#include "platform/tcp_socket.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Found {
  std::string ip, url, name, gateway;
};

std::string text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// Gathers search callbacks under one mutex. A null result is the end report: it sets ended_ and
// wakes waitEnd. Once markStopped has run, every later call, including an end report, is counted
// in afterStop_.
class Collector {
 public:
  // Static trampoline: user is the Collector passed to ZT_NET_StartSearchDevice.
  static void callback(const OnvifResult* r, void* user) { static_cast<Collector*>(user)->take(r); }
  void take(const OnvifResult* r) {
    std::lock_guard guard(lock_);
    // This is counted before the null check, so an end report that arrives after stop counts too.
    if (stopped_) ++afterStop_;
    if (!r) {
      ended_ = true;
      wake_.notify_all();
      return;
    }
    Found f;
    f.ip = text(r->addressBlock, sizeof r->addressBlock);
    if (f.ip.size() + 1 < sizeof r->addressBlock)
      f.url = text(r->addressBlock + f.ip.size() + 1, sizeof r->addressBlock - f.ip.size() - 1);
    f.name = text(r->deviceName, sizeof r->deviceName);
    f.gateway = text(r->gateway, sizeof r->gateway);
    found_.push_back(f);
    wake_.notify_all();
  }
  bool waitEnd(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // Returns false if no end report came within limit.
    return wake_.wait_for(guard, limit, [this] { return ended_; });
  }
  // The test calls this right after StopSearchDevice returns, so any callback counted from here on
  // came after stop.
  void markStopped() {
    std::lock_guard guard(lock_);
    stopped_ = true;
  }
  std::vector<Found> found() {
    std::lock_guard guard(lock_);
    return found_;
  }
  int afterStop() {
    std::lock_guard guard(lock_);
    return afterStop_;
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Found> found_;
  bool ended_ = false, stopped_ = false;
  int afterStop_ = 0;
};

// Counts connections to a port on this host's loopback: a search must never make one.
class LoopbackWatch {
 public:
  // The listener uses port 0 so the kernel picks a free port; port_ stays 0 if the port cannot be
  // read. The socket is non-blocking, so accept returns at once and the loop can see stop_ every 5
  // ms instead of blocking forever.
  LoopbackWatch() : listener_(platform::createTcpListener(0x7F000001, 0, 64)) {
    port_ = platform::boundPort(listener_).value_or(0);
    platform::setNonBlocking(listener_, true);
    thread_ = std::thread([this] {
      while (!stop_) {
        platform::SocketHandle c = platform::acceptConnection(listener_);
        if (c == platform::kInvalidSocket) {
          std::this_thread::sleep_for(5ms);
          continue;
        }
        ++connections_;
        platform::closeSocket(c);
      }
    });
  }
  ~LoopbackWatch() {
    // stop_ is set before join. The thread sees it within one 5 ms sleep, and the listener is
    // closed only after the thread has left accept.
    stop_ = true;
    thread_.join();
    platform::closeSocket(listener_);
  }
  uint16_t port() const { return port_; }
  int connections() const { return connections_; }

 private:
  platform::SocketHandle listener_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
};

// Peak resident memory of this process so far, in KiB.
long peakRssKb() {
  // Reads the VmHWM line of /proc/self/status. atol skips the spaces after the 6-character prefix
  // and stops at " kB". The result is 0 if the line is absent.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

class HostileAnswers : public testing::Test {
 protected:
  static constexpr const char* kForger = "10.1.255.254";  // the side's own address

  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
    // Startup runs once per test here, and TearDown pairs it with Cleanup.
    ZT_NET_Startup();
    ZT_NET_SetWaitTime(2, 0, 10);
  }
  void TearDown() override {
    // A skipped SetUp never called Startup, so Cleanup is skipped under the same condition.
    if (!testsupport::insideTestbed()) return;
    ZT_NET_Cleanup();
    for (const std::string& f : files_) ::unlink(f.c_str());
  }

  std::string writeFile(const std::string& name, const std::string& content) {
    // The pid in the name keeps concurrent runs apart. Each path is recorded so TearDown unlinks
    // it.
    std::string path = "/tmp/" + name + "-" + std::to_string(::getpid()) + ".json";
    std::ofstream(path) << content;
    files_.push_back(path);
    return path;
  }

  // Runs the forger in side 1 with the given JSON script for 120 s, longer than either test.
  // EXPECT is used rather than ASSERT because ASSERT cannot return a value from this function.
  std::unique_ptr<ChildProcess> forger(const std::string& script) {
    auto p = std::make_unique<ChildProcess>(
        testsupport::inSide(1, {"python3", testsupport::sourceDir() + "/tests/netns/probe_forger.py", "--address",
                                kForger, "--script", writeFile("forger", script), "--duration", "120"}),
        true);
    EXPECT_TRUE(p->waitForOutput("ready", 10000)) << p->output();
    return p;
  }

  std::vector<std::string> files_;
};

TEST_F(HostileAnswers, OnlyAnswersToOurProbeAreListedAndThisHostIsNeverQueried) {
  // The real device answers after the forger, so a stolen endpoint would arrive first.
  auto sim = std::make_unique<ChildProcess>(
      testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--interface", "eth0", "--fleet",
                              writeFile("real", R"({"devices": [{"ip": "10.1.1.1", "mac": "00:1a:2b:00:01:01",
                                "name": "Front Door", "gateway": "10.1.1.254", "onvif_port": 8000,
                                "delay_ms": 400}]})")}),
      true);
  // The simulator must be listening before the Probe goes out, or the real device would be absent
  // for an unrelated reason.
  ASSERT_TRUE(sim->waitForOutput("ready", 10000)) << sim->output();
  // The watch must exist before the forger script is built, because its port is spliced into the
  // loopback and localhost xaddrs.
  LoopbackWatch watch;
  const std::string loopPort = std::to_string(watch.port());
  const std::string realEndpoint = "urn:uuid:5e1a7e1e-0000-4000-8000-001a2b000101";
  // Five answers: one related to another Probe, one related to none, two related to our Probe but
  // pointing at this host, and one reusing the real device's endpoint with a different address.
  auto f = forger(R"({"answers": [
      {"relates": "other", "endpoint": "urn:uuid:a1", "xaddrs": "http://10.1.7.1:8000/onvif/device_service",
       "name": "Other Probe"},
      {"relates": "none", "endpoint": "urn:uuid:a2", "xaddrs": "http://10.1.7.2:8000/onvif/device_service",
       "name": "No Probe"},
      {"relates": "probe", "endpoint": "urn:uuid:a3", "xaddrs": "http://127.0.0.1:)" +
                  loopPort + R"(/onvif/device_service", "name": "Loopback"},
      {"relates": "probe", "endpoint": "urn:uuid:a4", "xaddrs": "http://localhost:)" +
                  loopPort + R"(/onvif/device_service http://0.0.0.0:)" + loopPort +
                  R"(/onvif/device_service", "name": "Local Name"},
      {"relates": "probe", "endpoint": ")" +
                  realEndpoint + R"(", "xaddrs": "http://10.1.7.9:8000/onvif/device_service",
       "name": "Impostor"}]})");

  Collector c;
  void* handle = ZT_NET_StartSearchDevice(0, Collector::callback, &c);
  ASSERT_TRUE(c.waitEnd(30s));
  EXPECT_EQ(ZT_NET_StopSearchDevice(handle), 0);
  // Checks that the forger actually saw the Probe; without this, an empty result would pass every
  // check below.
  f->readAll(200);
  EXPECT_NE(f->output().find("probe urn:uuid:"), std::string::npos) << "the forger never saw the Probe";

  bool realListed = false;
  for (const Found& d : c.found()) {
    EXPECT_NE(d.name, "Other Probe") << "an answer to another Probe was listed";
    EXPECT_NE(d.name, "No Probe") << "an answer to no Probe was listed";
    // rfind(prefix, 0) == 0 is a starts-with test. The "0." prefix covers 0.0.0.0.
    EXPECT_NE(d.ip.rfind("127.", 0), 0u) << d.name << " listed on loopback";
    EXPECT_NE(d.ip.rfind("0.", 0), 0u) << d.name << " listed on this host";
    EXPECT_EQ(d.url.find("localhost"), std::string::npos) << d.name;
    EXPECT_EQ(d.url.find("127.0.0.1"), std::string::npos) << d.name;
    if (d.ip == "10.1.1.1") {
      realListed = true;
      EXPECT_EQ(d.name, "Front Door");
      EXPECT_EQ(d.gateway, "10.1.1.254") << "the real device's settings were not read";
    }
  }
  EXPECT_TRUE(realListed) << "the impostor with the real device's endpoint kept it out of the list";
  // The watch counted connections for the whole search, including the settings queries.
  EXPECT_EQ(watch.connections(), 0) << "the search connected to a service on this host";
}

TEST_F(HostileAnswers, FloodOfEndpointsIsBoundedAndStopReturnsAtOnce) {
  // 18500 endpoints at 20 per datagram is 925 datagrams. Every xaddr points at the forger's own
  // address on 8081.
  constexpr int kFlood = 18500;
  auto f = forger(R"({"flood": {"count": )" + std::to_string(kFlood) +
                  R"(, "per_datagram": 20, "xaddrs": "http://10.1.255.254:8081/onvif/device_service"}})");
  // VmHWM only grows, so the later difference is the peak growth caused by the two searches.
  const long rssBefore = peakRssKb();

  // Stopped while settings queries hang on a service that accepts and never answers.
  {
    Collector c;
    void* handle = ZT_NET_StartSearchDevice(0, Collector::callback, &c);
    // 3.5 s lets answers arrive and settings queries start before stop.
    std::this_thread::sleep_for(3500ms);
    auto begin = Clock::now();
    EXPECT_EQ(ZT_NET_StopSearchDevice(handle), 0);
    auto took = Clock::now() - begin;
    c.markStopped();
    EXPECT_LT(took, 1s) << "stop waited for the transfers in flight";
    std::printf("[ figures  ] stop with queries in flight: %.1f ms\n",
                std::chrono::duration<double, std::milli>(took).count());
    // A 500 ms grace period catches callbacks that would arrive late from the stopped search.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(c.afterStop(), 0);
  }

  // Left to run: it ends by itself, and reports each device it took once.
  {
    Collector c;
    auto begin = Clock::now();
    void* handle = ZT_NET_StartSearchDevice(0, Collector::callback, &c);
    EXPECT_TRUE(c.waitEnd(60s)) << "the search did not end";
    auto took = Clock::now() - begin;
    EXPECT_EQ(ZT_NET_StopSearchDevice(handle), 0);
    std::vector<Found> found = c.found();
    EXPECT_GT(found.size(), 0u);
    // 4096 is the per-search bound this test holds the library to. The figures printed below are
    // reported, not asserted.
    EXPECT_LE(found.size(), 4096u) << "one search took more devices than its bound";
    std::printf("[ figures  ] flood of %d endpoints: %zu devices reported, search %.1f s, peak RSS +%ld KiB\n", kFlood,
                found.size(), std::chrono::duration<double>(took).count(), peakRssKb() - rssBefore);
  }
}

}  // namespace
