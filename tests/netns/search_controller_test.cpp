// testbed: --sides 1
// The search controller that both front ends run, driven by a recording front end against a
// simulated fleet (UDP and ONVIF devices) and the real Pellora: what each mode sends and lists,
// the wait, and that every ONVIF search handle is stopped exactly once.
#include "telvane/discovery/search_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/local_addresses.h"
#include "platform/trace.h"
#include "telvane/command/library_timing.h"
#include "telvane/command/message_dispatch.h"
#include "telvane/devicelist/device_row_store.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using namespace telvane;
using namespace std::chrono_literals;
using testsupport::ChildProcess;

namespace {

using Clock = std::chrono::steady_clock;

// A front end that records what the controller asks of it and runs the dispatch on its own thread,
// the way the window's event loop and the command line's loop do.
class RecordingFrontEnd : public IMessageTarget, public ISearchView {
 public:
  enum class WaitAnswer { UntilEnded, CancelAtOnce, EndAtOnceWithZero };

  explicit RecordingFrontEnd(CMessageDispatch& dispatch) : dispatch_(dispatch) {}

  bool post(Message message) override {
    {
      std::lock_guard guard(lock_);
      queue_.push_back(std::move(message));
    }
    arrived_.notify_one();
    return true;
  }

  // Dispatches what arrives for `period`.
  void pump(Clock::duration period) {
    const auto until = Clock::now() + period;
    while (Clock::now() < until) pumpOnce(until);
  }

  IDeviceList& rows() override { return rows_; }
  void clearRows() override {
    ++clears;
    rows_.clear();
  }
  int runWait() override {
    ++waitsShown;
    if (answer == WaitAnswer::CancelAtOnce) return kWaitCancelled;
    if (answer == WaitAnswer::EndAtOnceWithZero) return 0;
    waitEnded_ = false;
    const auto giveUp = Clock::now() + 20s;
    while (!waitEnded_ && Clock::now() < giveUp) pumpOnce(std::min(giveUp, Clock::now() + 100ms));
    return waitEnded_ ? waitResult_ : -1;
  }
  void endWait(int result) override {
    ++waitsEnded;
    waitEnded_ = true;
    waitResult_ = result;
  }

  DeviceRowStore& store() { return rows_; }
  std::set<std::string> column(int c) const {
    std::set<std::string> s;
    for (int r = 0; r < rows_.rowCount(); ++r) s.insert(rows_.text(r, c));
    return s;
  }

  WaitAnswer answer = WaitAnswer::UntilEnded;
  int clears = 0;
  int waitsShown = 0;
  int waitsEnded = 0;

 private:
  void pumpOnce(Clock::time_point until) {
    std::deque<Message> batch;
    {
      std::unique_lock guard(lock_);
      arrived_.wait_until(guard, until, [this] { return !queue_.empty(); });
      batch.swap(queue_);
    }
    for (Message& m : batch) dispatch_.dispatch(m);
  }

  CMessageDispatch& dispatch_;
  DeviceRowStore rows_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Message> queue_;
  bool waitEnded_ = false;
  int waitResult_ = 0;
};

// Pellora's search calls, counted: which handles were started and which were stopped.
struct CountingPellora {
  std::vector<void*> started;
  std::vector<void*> stopped;
  std::vector<int32_t> flags;
  OnvifSearchCalls calls() {
    OnvifSearchCalls c;
    c.start = [this](int32_t flag, ZT_NET_SearchCallback callback, void* user) {
      void* handle = ZT_NET_StartSearchDevice(flag, callback, user);
      flags.push_back(flag);
      started.push_back(handle);
      return handle;
    };
    c.stop = [this](void* handle) {
      stopped.push_back(handle);
      return ZT_NET_StopSearchDevice(handle);
    };
    return c;
  }
};

class SearchControllerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::insideTestbed()) return;
    ZT_NET_Startup();
    // A short ONVIF wait keeps each search to a few seconds.
    ZT_NET_SetWaitTime(1, kLibraryLoginAttempts, kLibraryRetrySeconds);
  }
  static void TearDownTestSuite() {
    if (testsupport::insideTestbed()) ZT_NET_Cleanup();
  }
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
    sim_ = std::make_unique<ChildProcess>(
        testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--interface", "eth0", "--fleet",
                                testsupport::sourceDir() + "/tests/netns/fixtures/mixed_udp_onvif_fleet.json"}),
        true);
    ASSERT_TRUE(sim_->waitForOutput("ready", 10000)) << sim_->output();
    platform::setTraceObserver([this](std::string_view text) {
      std::lock_guard guard(traceLock_);
      traces_.emplace_back(text);
    });
  }
  void TearDown() override { platform::setTraceObserver({}); }

  std::unique_ptr<CSearchController> controller(SearchMode mode) {
    auto c = std::make_unique<CSearchController>(
        mode, front, front, dispatch, [] { return platform::localIpv4Addresses(); }, pellora.calls());
    c->startReceivers();
    front.store().setColumnCount(columnCount(mode));
    return c;
  }
  int tracesOf(const std::string& text) {
    std::lock_guard guard(traceLock_);
    int n = 0;
    for (const auto& t : traces_) n += t == text ? 1 : 0;
    return n;
  }

  LoginSessions sessions;
  CMessageDispatch dispatch{sessions};
  RecordingFrontEnd front{dispatch};
  CountingPellora pellora;
  std::unique_ptr<ChildProcess> sim_;
  std::mutex traceLock_;
  std::vector<std::string> traces_;
};

}  // namespace

TEST_F(SearchControllerTest, NewModeListsBothPathsAndStopsTheSearchOnceItEnds) {
  auto search = controller(SearchMode::New);
  front.store().appendRow({"1", "X", "Old row", "", "10.9.9.9"});
  SearchRequest request;
  request.allNetmasks = 1;
  search->search(request);
  // The search ended by itself: the wait was ended with the last result (0 before any wait).
  EXPECT_EQ(front.clears, 1);
  EXPECT_EQ(front.waitsShown, 1);
  EXPECT_EQ(front.waitsEnded, 1);
  EXPECT_EQ(search->lastWaitResult(), 0);
  ASSERT_EQ(pellora.started.size(), 1u);
  EXPECT_NE(pellora.started[0], nullptr);
  EXPECT_EQ(pellora.flags[0], 1);
  // Pellora holds a search's thread and record until it is stopped: the end report stops it.
  ASSERT_EQ(pellora.stopped.size(), 1u);
  EXPECT_EQ(pellora.stopped[0], pellora.started[0]);
  EXPECT_EQ(search->onvifSearchHandle(), nullptr);
  front.pump(300ms);
  EXPECT_EQ(front.column(new_column::Ip), (std::set<std::string>{"10.1.6.1", "10.1.6.2", "10.1.6.3", "10.1.6.4"}));
  EXPECT_EQ(front.store().rowCount(), 4) << "each device once, the earlier row cleared";
  EXPECT_EQ(tracesOf("Search..."), 1) << "one trace per search";
  // A second search starts and stops its own handle; the first is not stopped again.
  search->search(request);
  ASSERT_EQ(pellora.started.size(), 2u);
  ASSERT_EQ(pellora.stopped.size(), 2u);
  EXPECT_EQ(pellora.stopped[1], pellora.started[1]);
  EXPECT_EQ(tracesOf("Search..."), 2);
}

TEST_F(SearchControllerTest, CancelStopsTheSearchOnceAndUdpRepliesKeepComing) {
  auto search = controller(SearchMode::New);
  front.answer = RecordingFrontEnd::WaitAnswer::CancelAtOnce;
  search->search(SearchRequest{});
  EXPECT_EQ(search->lastWaitResult(), kWaitCancelled);
  ASSERT_EQ(pellora.started.size(), 1u);
  EXPECT_EQ(pellora.flags[0], 0);
  ASSERT_EQ(pellora.stopped.size(), 1u);
  EXPECT_EQ(pellora.stopped[0], pellora.started[0]);
  // Replies that waited in their queues during the pause are listed after the wait.
  front.pump(1500ms);
  EXPECT_EQ(front.column(new_column::Ip), (std::set<std::string>{"10.1.6.1", "10.1.6.2"}));
  EXPECT_EQ(pellora.stopped.size(), 1u) << "a stopped search reports nothing more";
}

TEST_F(SearchControllerTest, HeldSearchIsStoppedOnceWhenTheControllerGoesAway) {
  auto search = controller(SearchMode::New);
  // A wait ended by the front end before the search ended: the handle is still held.
  front.answer = RecordingFrontEnd::WaitAnswer::EndAtOnceWithZero;
  search->search(SearchRequest{});
  ASSERT_EQ(pellora.started.size(), 1u);
  EXPECT_TRUE(pellora.stopped.empty());
  EXPECT_EQ(search->onvifSearchHandle(), pellora.started[0]);
  search.reset();
  ASSERT_EQ(pellora.stopped.size(), 1u);
  EXPECT_EQ(pellora.stopped[0], pellora.started[0]);
  // Nothing is routed to the controller any more; what the search posted is dropped unhandled.
  front.pump(200ms);
}

TEST_F(SearchControllerTest, OldModeAndUdpOnlySearchesStartNoOnvifSearchAndNoWait) {
  // One more device, that knows only the Old request (the fleet answers every request).
  ChildProcess oldDevice(testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--interface", "eth0",
                                                 "--count", "1", "--first-ip", "10.1.7.1", "--kind", "DVR", "--answers",
                                                 "old", "--no-onvif", "--http-port", "8081"}),
                         true);
  ASSERT_TRUE(oldDevice.waitForOutput("ready", 10000)) << oldDevice.output();
  struct Case {
    SearchMode mode;
    bool onvif;
    int ipColumn;
    int traces;
    std::set<std::string> listed;
  };
  const Case cases[] = {
      {SearchMode::Old, true, old_column::Ip, 0, {"10.1.6.1", "10.1.6.2", "10.1.7.1"}},
      {SearchMode::New, false, new_column::Ip, 1, {"10.1.6.1", "10.1.6.2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    front.waitsShown = 0;
    auto search = controller(c.mode);
    front.store().appendRow({"1", "X", "Earlier row", "10.9.9.9", "10.9.9.9"});
    SearchRequest request;
    request.onvif = c.onvif;
    const int tracesBefore = tracesOf("Search...");
    search->search(request);
    EXPECT_EQ(front.store().rowCount(), 0) << "the search clears the list first";
    EXPECT_EQ(front.waitsShown, 0);
    EXPECT_TRUE(pellora.started.empty());
    EXPECT_EQ(tracesOf("Search...") - tracesBefore, c.traces);
    front.pump(1000ms);
    EXPECT_EQ(front.column(c.ipColumn), c.listed);
  }
}
