// testbed: --sides 1
// The batch runner against simulated devices: a real search that keeps devices sharing one address
// apart by MAC, then the Modify IP command run on each through the real discovery sockets. Two
// devices share a factory address (each must move alone, to its own planned address), one is
// changed after the web check, one refuses the batch's password, and one takes no change command
// at all: the search after the batch finds it still at its old address and makes its "Modify
// Success" a failure, while the rest succeed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipv4.h"
#include "platform/local_addresses.h"
#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/discovery_service.h"
#include "telvane/netconfig/batch_modify_runner.h"
#include "tests/netns/web_sim_fixture.h"
#include "tests/support/modify_test_doubles.h"

namespace {

using namespace telvane;

uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

// The front end's loop: the receivers and the runner's ticker post from threads of their own.
class Loop : public IMessageTarget {
 public:
  bool post(Message m) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(m));
    }
    arrived_.notify_all();
    return true;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
  }
  // Waits up to `slice` for messages and dispatches what has arrived.
  void pump(CMessageDispatch& dispatch, std::chrono::milliseconds slice) {
    std::deque<Message> batch;
    {
      std::unique_lock lock(mutex_);
      arrived_.wait_for(lock, slice, [this] { return !queue_.empty(); });
      batch.swap(queue_);
    }
    for (Message& m : batch) dispatch.dispatch(m);
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Message> queue_;
};

class Observer : public IBatchModifyObserver {
 public:
  std::vector<std::string> results;  // as each device's command ended
  std::vector<std::string> checked;  // after the search that followed the batch
  void deviceStarted(size_t) override {}
  void deviceFinished(size_t e, const BatchOutcome& o) override { results.push_back(std::to_string(e) + " " + o.text); }
  void batchFinished() override {}
  void deviceVerified(size_t e, const BatchOutcome& o) override { checked.push_back(std::to_string(e) + " " + o.text); }
};

// The simulator's network-changed line for `mac`, or "".
std::string changeOf(const std::string& simOutput, const std::string& mac) {
  std::istringstream in(simOutput);
  std::string line;
  while (std::getline(in, line))
    if (line.find("network-changed") != std::string::npos && line.find("mac=" + mac) != std::string::npos) return line;
  return "";
}

TEST(BatchModifySim, SharedAddressDevicesMoveOneByOneAndAFailureDoesNotStopTheRest) {
  if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  // ParamModify leaves from a socket bound to no address: a default route carries it, as on a PC.
  (void)std::system("ip route replace default dev h1 2>/dev/null");
  webtest::WebSim sim(R"([
    {"ip": "10.1.3.10", "mac": "00:1A:2B:03:10:01", "count": 2, "type": 600, "kind": "NVR", "password": "pw",
     "onvif": false},
    {"ip": "10.1.3.20", "mac": "00:1A:2B:03:20:01", "type": 300, "user": "vexar", "password": "pw", "onvif": false},
    {"ip": "10.1.3.21", "mac": "00:1A:2B:03:21:01", "type": 600, "password": "not-the-batch's", "onvif": false},
    {"ip": "10.1.3.22", "mac": "00:1A:2B:03:22:01", "type": 300, "user": "vexar", "password": "pw", "onvif": false,
     "ignore_changes": true}
  ])");
  ASSERT_TRUE(sim.ready()) << sim.process().output();

  Loop loop;
  DiscoveryService discovery(SearchMode::New, loop, [] { return platform::localIpv4Addresses(); });
  discovery.setSharedAddressRows(SharedAddressRows::ApartByMac);
  discovery.start();
  discovery.sendProbe();
  discovery.sendParamQuery();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  DeviceRowStore rows(columnCount(SearchMode::New));
  while (discovery.queueSize(wire::ReplyPath::Probe) > 0) discovery.decodeProbeReply(rows);
  while (discovery.queueSize(wire::ReplyPath::Param) > 0) discovery.decodeParamReply(rows);
  loop.clear();
  ASSERT_EQ(rows.rowCount(), 5) << "both devices at 10.1.3.10 are listed";

  BatchSettings settings;
  settings.startAddress = ip("10.1.4.100");
  settings.mask = ip("255.255.0.0");
  settings.gateway = ip("10.1.0.1");
  settings.password = "pw";
  BatchPlan plan = planBatch(
      rows, SearchMode::New,
      targetsByAddress(rows, SearchMode::New, {"10.1.3.10", "10.1.3.20", "10.1.3.21", "10.1.3.22", "10.1.3.99"}),
      settings);
  ASSERT_TRUE(plan.acceptable()) << ::testing::PrintToString(plan.refusals);

  CDiscoveryChangeChannel channel(discovery);
  testsupport::RecordingLibraries libraries;
  LoginSessions sessions;
  CMessageDispatch dispatch(sessions);
  Observer observer;
  CBatchModifyRunner runner(SearchMode::New, channel, libraries, sessions, dispatch, loop, observer);
  ASSERT_TRUE(runner.start(plan, settings, SelectedDevice{}));
  runner.setVerifyWait(std::chrono::milliseconds(3000));
  // Bounded: every device ends within its ParamModify wait, nothing here logs in, and the search
  // after the batch ends at its own deadline.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (runner.running() && std::chrono::steady_clock::now() < giveUp)
    loop.pump(dispatch, std::chrono::milliseconds(100));
  ASSERT_FALSE(runner.running());
  EXPECT_TRUE(libraries.ownLog.empty()) << "no library is involved on these paths";

  // The outcomes in plan order as each command ended, and after the search: only the device
  // that ignored its Modify changed. Which device holds which address is read from the plan.
  std::vector<std::string> ended, final, checked;
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const auto& t = plan.entries[i].target;
    const std::string n = std::to_string(i) + " ";
    const bool refuses = t.listed() && t.mac() == "00:1A:2B:03:21:01";
    const bool ignores = t.listed() && t.mac() == "00:1A:2B:03:22:01";
    const std::string text = !t.listed() ? "Not listed" : refuses ? "Password error!" : "Modify Success";
    ended.push_back(n + text);
    final.push_back(ignores ? n + "Sent, but the device answers at 10.1.3.22, not at " +
                                  platform::formatIpv4(plan.entries[i].newAddress)
                            : n + text);
    // The Modify after the web check went out unanswered; ParamModify was answered.
    if (t.listed() && (t.mac() == "00:1A:2B:03:20:01" || ignores)) checked.push_back(final.back());
  }
  EXPECT_EQ(observer.results, ended);
  EXPECT_EQ(observer.checked, checked);
  std::vector<std::string> outcomes;
  for (size_t i = 0; i < runner.outcomes().size(); ++i)
    outcomes.push_back(std::to_string(i) + " " + runner.outcomes()[i]->text);
  EXPECT_EQ(outcomes, final);
  EXPECT_FALSE(runner.allSucceeded());

  // Each device moved alone, to the address planned for its own MAC.
  for (const BatchPlanEntry& e : plan.entries) {
    if (!e.target.listed()) continue;
    const std::string mac = e.target.mac();
    if (mac == "00:1A:2B:03:21:01" || mac == "00:1A:2B:03:22:01") continue;
    const std::string to = "ip=" + platform::formatIpv4(e.newAddress) + " ";
    ASSERT_TRUE(sim.waitFor(to)) << sim.process().output();
    const std::string line = changeOf(sim.process().output(), mac);
    EXPECT_NE(line.find("old=" + e.target.currentAddress() + " " + to), std::string::npos) << line;
    EXPECT_NE(line.find("gateway=10.1.0.1"), std::string::npos) << line;
  }
  EXPECT_EQ(changeOf(sim.process().output(), "00:1A:2B:03:21:01"), "") << sim.process().output();
  EXPECT_EQ(changeOf(sim.process().output(), "00:1A:2B:03:22:01"), "") << sim.process().output();
  discovery.teardown();
}

}  // namespace
