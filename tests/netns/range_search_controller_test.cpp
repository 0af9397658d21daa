// testbed: --sides 1 --routed 1
// The search controller's range search in one process, against devices behind the router (UDP
// and ONVIF) and the real Pellora: rows marked as they are decoded, the sending stopped at once
// by teardown or by the next search, and every ONVIF range search stopped exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipv4.h"
#include "platform/local_addresses.h"
#include "telvane/command/library_timing.h"
#include "telvane/command/message_dispatch.h"
#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/search_controller.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using namespace telvane;
using namespace std::chrono_literals;
using testsupport::ChildProcess;

namespace {

using Clock = std::chrono::steady_clock;

// Takes what the controller posts and dispatches it on the test's thread, as a front end's loop.
class Front : public IMessageTarget, public ISearchView {
 public:
  explicit Front(CMessageDispatch& dispatch) : dispatch_(dispatch) {}
  bool post(Message message) override {
    {
      std::lock_guard guard(lock_);
      queue_.push_back(std::move(message));
    }
    arrived_.notify_one();
    return true;
  }
  // Dispatches until `done` holds or `limit` has passed; returns `done()`.
  template <typename Done>
  bool pumpUntil(Done done, Clock::duration limit) {
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until) {
      std::deque<Message> batch;
      {
        std::unique_lock guard(lock_);
        arrived_.wait_until(guard, std::min(until, Clock::now() + 50ms), [this] { return !queue_.empty(); });
        batch.swap(queue_);
      }
      for (Message& m : batch) dispatch_.dispatch(m);
    }
    return done();
  }
  IDeviceList& rows() override { return rows_; }
  void clearRows() override { rows_.clear(); }
  int runWait() override {
    waitEnded_ = false;
    pumpUntil([this] { return waitEnded_; }, 20s);
    return waitEnded_ ? waitResult_ : -1;
  }
  void endWait(int result) override {
    waitEnded_ = true;
    waitResult_ = result;
  }
  DeviceRowStore& store() { return rows_; }
  std::string originOf(const std::string& ip) const {
    for (int r = 0; r < rows_.rowCount(); ++r)
      if (rows_.text(r, new_column::Ip) == ip) return "row:" + rows_.rowOrigin(r);
    return "none";
  }

 private:
  CMessageDispatch& dispatch_;
  DeviceRowStore rows_{columnCount(SearchMode::New)};
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Message> queue_;
  bool waitEnded_ = false;
  int waitResult_ = 0;
};

// Pellora's search calls, counted, the range search included.
struct CountingPellora {
  std::vector<void*> started;
  std::vector<void*> rangesStarted;
  std::vector<void*> stopped;
  OnvifSearchCalls calls() {
    OnvifSearchCalls c;
    c.start = [this](int32_t flag, ZT_NET_SearchCallback callback, void* user) {
      void* handle = ZT_NET_StartSearchDevice(flag, callback, user);
      started.push_back(handle);
      return handle;
    };
    c.startRange = [this](uint32_t first, uint32_t last, int32_t perSecond, ZT_NET_SearchCallback callback,
                          void* user) {
      void* handle = ZT_NET_StartSearchDeviceRange(first, last, perSecond, callback, user);
      rangesStarted.push_back(handle);
      return handle;
    };
    c.stop = [this](void* handle) {
      stopped.push_back(handle);
      return ZT_NET_StopSearchDevice(handle);
    };
    return c;
  }
  // Each handle started was stopped exactly once.
  void expectEachStoppedOnce() const {
    std::multiset<void*> stops(stopped.begin(), stopped.end());
    for (void* h : started) EXPECT_EQ(stops.count(h), 1u);
    for (void* h : rangesStarted) EXPECT_EQ(stops.count(h), 1u);
    EXPECT_EQ(stopped.size(), started.size() + rangesStarted.size());
  }
};

class RangeSearchController : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::insideTestbed()) return;
    ZT_NET_Startup();
    ZT_NET_SetWaitTime(1, kLibraryLoginAttempts, kLibraryRetrySeconds);
  }
  static void TearDownTestSuite() {
    if (testsupport::insideTestbed()) ZT_NET_Cleanup();
  }
  void SetUp() override {
    const char* pid = std::getenv("TESTBED_ROUTED1_PID");
    if (!testsupport::insideTestbed() || !pid) GTEST_SKIP() << "runs only inside tests/netns/testbed --routed 1";
  }

  // A simulator behind the router. One per test: simulators sharing a side share UDP port 6789,
  // and a unicast request reaches only one of them.
  void simulate(std::vector<std::string> flags) {
    std::vector<std::string> argv = {"nsenter",
                                     "-t",
                                     std::getenv("TESTBED_ROUTED1_PID"),
                                     "-n",
                                     testsupport::binDir() + "telvane-devsim",
                                     "--interface",
                                     "eth0",
                                     "--duration",
                                     "120"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    sim_ = std::make_unique<ChildProcess>(argv, true);
    ASSERT_TRUE(sim_->waitForOutput("ready", 10000)) << sim_->output();
  }

  std::unique_ptr<CSearchController> controller() {
    auto c = std::make_unique<CSearchController>(
        SearchMode::New, front, front, dispatch, [] { return platform::localIpv4Addresses(); }, pellora.calls());
    c->startReceivers();
    return c;
  }

  static SearchRequest rangeRequest(const char* text, int rate, bool onvif) {
    SearchRequest r;
    r.broadcast = false;
    r.onvif = onvif;
    r.ranges = {*parseAddressRange(text).range};
    r.rangeRate = rate;
    return r;
  }

  LoginSessions sessions;
  CMessageDispatch dispatch{sessions};
  Front front{dispatch};
  CountingPellora pellora;
  std::unique_ptr<ChildProcess> sim_;
};

}  // namespace

TEST_F(RangeSearchController, RowsAreMarkedAsTheyAreDecodedAndEverySearchIsStoppedOnce) {
  // Two UDP devices and one that answers ONVIF only.
  simulate({"--fleet", testsupport::sourceDir() + "/tests/netns/fixtures/routed_fleet.json"});
  auto search = controller();
  search->search(rangeRequest("10.2.0.0/26", 500, true));
  // A search of ranges alone shows no wait and starts no broadcast ONVIF search.
  EXPECT_TRUE(pellora.started.empty());
  ASSERT_EQ(pellora.rangesStarted.size(), 1u);
  EXPECT_NE(pellora.rangesStarted[0], nullptr);
  EXPECT_TRUE(front.pumpUntil([&] { return front.store().rowCount() == 3; }, 15s)) << front.store().rowCount();
  EXPECT_EQ(front.originOf("10.2.0.10"), "row:10.2.0.0/26");
  EXPECT_EQ(front.originOf("10.2.0.11"), "row:10.2.0.0/26");
  EXPECT_EQ(front.originOf("10.2.0.20"), "row:10.2.0.0/26");
  EXPECT_TRUE(front.store().anyRowFromRange());
  EXPECT_TRUE(front.pumpUntil([&] { return !search->rangeSearch().onvifRunning(); }, 20s));
  EXPECT_FALSE(search->rangeSearch().sending());
  // Ended by itself, the ONVIF range search is still held until it is stopped.
  EXPECT_TRUE(pellora.stopped.empty());
  search->teardown();
  pellora.expectEachStoppedOnce();
}

TEST_F(RangeSearchController, TeardownAndTheNextSearchStopTheSendingAtOnce) {
  // Devices on the first addresses of the range count what reaches them.
  simulate(
      {"--count", "60", "--first-ip", "10.2.16.1", "--mac", "00:1A:2B:16:00:01", "--answers", "none", "--no-onvif"});
  auto requests = [&] {
    sim_->readAll(300);
    int n = 0;
    for (size_t pos = 0; (pos = sim_->output().find("kind=probe", pos)) != std::string::npos; ++pos) ++n;
    return n;
  };
  auto search = controller();
  // A /20 at 20 addresses a second would send for over three minutes.
  search->search(rangeRequest("10.2.16.0/20", 20, true));
  EXPECT_TRUE(search->rangeSearch().sending());
  front.pumpUntil([] { return false; }, 500ms);
  // The next search (the link alone, without ONVIF) stops it before clearing the list.
  const auto before = Clock::now();
  SearchRequest plain;
  plain.onvif = false;
  search->search(plain);
  EXPECT_LT(Clock::now() - before, 1s);
  EXPECT_FALSE(search->rangeSearch().sending());
  EXPECT_TRUE(search->rangeSearch().ranges().empty()) << "the next search has no range";
  ASSERT_EQ(pellora.rangesStarted.size(), 1u);
  ASSERT_EQ(pellora.stopped.size(), 1u);
  EXPECT_EQ(pellora.stopped[0], pellora.rangesStarted[0]);
  const int sentBeforeStop = requests();
  EXPECT_GT(sentBeforeStop, 0);
  EXPECT_LT(sentBeforeStop, 30);
  front.pumpUntil([] { return false; }, 1s);
  EXPECT_EQ(requests(), sentBeforeStop) << "requests still went out after the stop";

  // Again, stopped by teardown this time.
  search->search(rangeRequest("10.2.16.0/20", 20, true));
  EXPECT_TRUE(search->rangeSearch().sending());
  front.pumpUntil([] { return false; }, 300ms);
  const auto teardownStart = Clock::now();
  search->teardown();
  EXPECT_LT(Clock::now() - teardownStart, 1s);
  EXPECT_FALSE(search->rangeSearch().sending());
  pellora.expectEachStoppedOnce();
  const int sentBeforeTeardown = requests();
  EXPECT_GT(sentBeforeTeardown, sentBeforeStop);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(requests(), sentBeforeTeardown) << "requests still went out after teardown";
}

TEST_F(RangeSearchController, PellorasRangeSearchPacesItsProbesAndStopsThem) {
  // Sixty ONVIF devices at the start of the range, each counting the Probes sent to it.
  simulate({"--count", "60", "--first-ip", "10.2.7.1", "--mac", "00:1A:2B:07:00:01", "--answers", "none"});
  auto probes = [&] {
    sim_->readAll(200);
    std::multiset<std::string> to;
    const std::string& out = sim_->output();
    for (size_t pos = 0; (pos = out.find("event onvif-probe", pos)) != std::string::npos;) {
      const size_t end = out.find('\n', pos);
      const std::string line = out.substr(pos, end - pos);
      to.insert(line.substr(line.find(" to=") + 4));
      pos = end;
    }
    return to;
  };
  struct Ended {
    std::atomic<int> ends{0};
    static void callback(const OnvifResult* record, void* user) {
      if (!record) ++static_cast<Ended*>(user)->ends;
    }
  } ended;
  const uint32_t first = *platform::parseIpv4("10.2.7.1");
  const auto started = Clock::now();
  void* handle = ZT_NET_StartSearchDeviceRange(first, first + 59, 20, Ended::callback, &ended);
  ASSERT_NE(handle, nullptr);
  std::this_thread::sleep_for(1500ms);
  const auto early = probes();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  // 20 a second after a burst of one, however fast the machine.
  EXPECT_GE(early.size(), 10u);
  EXPECT_LE(static_cast<double>(early.size()), 2.0 + 20.0 * seconds) << "faster than the rate";
  for (const auto& address : early) EXPECT_EQ(early.count(address), 1u) << address << " probed twice";
  EXPECT_TRUE(early.count("10.2.7.1"));
  EXPECT_EQ(ZT_NET_StopSearchDevice(handle), 0);
  const size_t atStop = probes().size();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(probes().size(), atStop) << "Probes still went out after the stop";
  EXPECT_EQ(ended.ends, 0) << "no callback after the stop";
}
