// Batch Modify IP in the core: the plan's selection and refusals as tables, the runner driving
// the single-device command through a message loop of its own (logins answered by posted
// results, a failure not stopping the rest), the search after the batch that decides the changes
// that got no answer, and the list rule that keeps devices sharing an address apart by their MAC.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipv4.h"
#include "sim/discovery_responder.h"
#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/discovery_service.h"
#include "telvane/netconfig/batch_modify_plan.h"
#include "telvane/netconfig/batch_modify_runner.h"
#include "telvane/netconfig/modify_messages.h"
#include "tests/support/modify_test_doubles.h"

namespace {

using namespace telvane;
namespace msg = telvane::modify_message;

// The text must be a valid dotted address, because the parse result is dereferenced without a
// check.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

// A New-layout row: address, MAC and Type; the rest as a search lists a plain camera.
DeviceRecord row(const std::string& address, const std::string& mac, const std::string& type = "300") {
  // The record has the New layout's field count. In the runner tests, Type "600" rows receive
  // ParamModify, while "300" rows get a web check followed by Modify.
  DeviceRecord r(new_column::Count);
  r[new_column::Model] = "IPCAMERA";
  r[new_column::Ip] = address;
  r[new_column::Mask] = "255.255.0.0";
  r[new_column::Gateway] = "0.0.0.0";
  r[new_column::Dns] = "0.0.0.0";
  r[new_column::Mac] = mac;
  r[new_column::HttpPort] = "80";
  r[new_column::RtspPort] = "554";
  r[new_column::Channels] = "1";
  r[new_column::Dhcp] = "Close";
  r[new_column::Type] = type;
  return r;
}

// Rows are appended in the order given, so their row indexes equal their positions in the vector.
DeviceRowStore store(const std::vector<DeviceRecord>& rows, SearchMode mode = SearchMode::New) {
  DeviceRowStore s(columnCount(mode));
  for (const DeviceRecord& r : rows) s.appendRow(r);
  return s;
}

// Each entry is rendered as "mac>new address" when it has a listed row, or as "selector>-" when
// nothing matched. A whole plan can then be compared as one vector.
std::vector<std::string> planned(const BatchPlan& plan) {
  std::vector<std::string> out;
  for (const BatchPlanEntry& e : plan.entries)
    out.push_back(e.target.listed() ? e.target.mac() + ">" + platform::formatIpv4(e.newAddress)
                                    : e.target.selector + ">-");
  return out;
}

// --- selection ---

TEST(BatchSelection, AddressesTakeEverySharingRowInListOrderAndUnknownOnesComeLast) {
  auto rows = store({row("10.1.1.10", "00:00:00:00:00:01"), row("10.1.1.20", "00:00:00:00:00:02"),
                     row("10.1.1.10", "00:00:00:00:00:03")});
  auto t = targetsByAddress(rows, SearchMode::New, {"10.1.1.99", "10.1.1.10"});
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].row, 0);
  EXPECT_EQ(t[1].row, 2);
  EXPECT_FALSE(t[2].listed());
  EXPECT_EQ(t[2].selector, "10.1.1.99");
}

TEST(BatchSelection, MacsCompareWithoutCaseAndPickOneRowEach) {
  auto rows = store({row("10.1.1.10", "00:1A:2B:00:00:01"), row("10.1.1.10", "00:1A:2B:00:00:02")});
  // The lower-case selector matches the upper-case MAC of row 1 only. mac() gives the text as the
  // row lists it.
  auto t = targetsByMac(rows, SearchMode::New, {"00:1a:2b:00:00:02"});
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].row, 1);
  EXPECT_EQ(t[0].mac(), "00:1A:2B:00:00:02");
}

TEST(BatchSelection, MergedSelectionsKeepListOrderOnceEach) {
  auto rows = store({row("10.1.1.10", "00:00:00:00:00:01"), row("10.1.1.20", "00:00:00:00:00:02")});
  // By MAC this selects row 1 and the unknown ...:09; by address it selects rows 1 and 0. The
  // merge keeps row 1 once, orders the rows as listed (0 then 1), and puts the unknown selector
  // last.
  auto merged = mergeTargets(targetsByMac(rows, SearchMode::New, {"00:00:00:00:00:02", "00:00:00:00:00:09"}),
                             targetsByAddress(rows, SearchMode::New, {"10.1.1.20", "10.1.1.10"}));
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].row, 0);
  EXPECT_EQ(merged[1].row, 1);
  EXPECT_EQ(merged[2].selector, "00:00:00:00:00:09");
  // Row 7 does not exist and is dropped, and the repeated 1 counts once, which leaves rows 1 and
  // 0.
  EXPECT_EQ(targetsOfRows(rows, SearchMode::New, {1, 7, 0, 1}).size(), 2u);
}

// --- plan rules ---

struct PlanCase {
  // name also serves as the generated test's name, through the name generator of the
  // instantiation.
  const char* name;
  std::vector<DeviceRecord> rows;
  std::vector<int> selected;
  const char* start;
  const char* mask;
  std::vector<std::string> expected;  // mac>address per entry (when acceptable)
  const char* refusal;                // a text the refusals must hold; "" = acceptable
  SearchMode mode = SearchMode::New;
};

class BatchPlanRules : public testing::TestWithParam<PlanCase> {};

TEST_P(BatchPlanRules, PlansOrRefuses) {
  const PlanCase& c = GetParam();
  auto rows = store(c.rows, c.mode);
  BatchSettings settings;
  settings.startAddress = ip(c.start);
  settings.mask = ip(c.mask);
  // Only the start address and mask are set. Every other setting keeps its BatchSettings default.
  BatchPlan plan = planBatch(rows, c.mode, targetsOfRows(rows, c.mode, c.selected), settings);
  if (std::string(c.refusal).empty()) {
    EXPECT_TRUE(plan.acceptable()) << ::testing::PrintToString(plan.refusals);
    EXPECT_EQ(planned(plan), c.expected);
  } else {
    ASSERT_FALSE(plan.acceptable());
    std::string all;
    // Refusals are joined with newlines, so the case's fragment may match any one of them.
    for (const std::string& r : plan.refusals) all += r + "\n";
    EXPECT_NE(all.find(c.refusal), std::string::npos) << all;
  }
}

// An Old-layout row holds only model, address, mask and MAC.
DeviceRecord oldRow(const std::string& address, const std::string& mac) {
  DeviceRecord r(old_column::Count);
  r[old_column::Model] = "DVR";
  r[old_column::Ip] = address;
  r[old_column::Mask] = "255.255.255.0";
  r[old_column::Mac] = mac;
  return r;
}

// Three devices sit at one factory address and can be told apart only by their MACs.
const std::vector<DeviceRecord> kShared = {row("192.168.1.10", "00:00:00:00:00:01"),
                                           row("192.168.1.10", "00:00:00:00:00:02"),
                                           row("192.168.1.10", "00:00:00:00:00:03")};

INSTANTIATE_TEST_SUITE_P(
    Table, BatchPlanRules,
    testing::Values(
        PlanCase{
            "SharedFactoryAddressGetsConsecutiveAddresses",
            kShared,
            {0, 1, 2},
            "192.168.1.100",
            "255.255.255.0",
            {"00:00:00:00:00:01>192.168.1.100", "00:00:00:00:00:02>192.168.1.101", "00:00:00:00:00:03>192.168.1.102"},
            ""},
        PlanCase{"LastOctets255And0AreSkipped",
                 kShared,
                 {0, 1, 2},
                 "10.1.1.254",
                 "255.255.0.0",
                 {"00:00:00:00:00:01>10.1.1.254", "00:00:00:00:00:02>10.1.2.1", "00:00:00:00:00:03>10.1.2.2"},
                 ""},
        PlanCase{"LeavingTheMasksSegmentIsRefused",
                 kShared,
                 {0, 1, 2},
                 "192.168.1.253",
                 "255.255.255.0",
                 {},
                 "leaves the segment of 192.168.1.253"},
        PlanCase{"BroadcastOfANarrowSegmentIsNeverGiven",
                 kShared,
                 {0, 1, 2},
                 "10.1.1.125",
                 "255.255.255.128",
                 {},
                 "10.1.1.128 leaves the segment"},
        PlanCase{"RunningPastTheLastAddressIsRefused",
                 kShared,
                 {0, 1},
                 "255.255.255.254",
                 "0.0.0.0",
                 {},
                 "run past 255.255.255.255"},
        PlanCase{"ClashWithAnUnselectedListedDevice",
                 {row("192.168.1.10", "00:00:00:00:00:01"), row("192.168.1.10", "00:00:00:00:00:02"),
                  row("192.168.1.101", "00:00:00:00:00:09")},
                 {0, 1},
                 "192.168.1.100",
                 "255.255.255.0",
                 {},
                 "192.168.1.101 (planned for 00:00:00:00:00:02) is the address of the listed device 00:00:00:00:00:09"},
        PlanCase{"ClashWithTheSharedAddressOfTheOthers",
                 kShared,
                 {0, 1, 2},
                 "192.168.1.9",
                 "255.255.255.0",
                 {},
                 "192.168.1.10 (planned for 00:00:00:00:00:02) is the address of the listed device"},
        PlanCase{"ADeviceMayKeepItsOwnAddress",
                 {row("192.168.1.100", "00:00:00:00:00:01"), row("192.168.1.7", "00:00:00:00:00:02")},
                 {0, 1},
                 "192.168.1.100",
                 "255.255.255.0",
                 {"00:00:00:00:00:01>192.168.1.100", "00:00:00:00:00:02>192.168.1.101"},
                 ""},
        PlanCase{"MaskRuleRefusal", kShared, {0}, "192.168.1.100", "255.255.0.255", {}, "Invalid Netmask address"},
        PlanCase{"StartAddressEndingIn255", kShared, {0}, "192.168.1.255", "255.255.0.0", {}, "ends in 0 or 255"},
        PlanCase{"NothingSelected", kShared, {}, "192.168.1.100", "255.255.255.0", {}, "No listed device"},
        PlanCase{"SharedAddressWithoutMacsCannotBeToldApart",
                 {row("192.168.1.10", ""), row("192.168.1.10", "00:00:00:00:00:02")},
                 {0, 1},
                 "192.168.1.100",
                 "255.255.255.0",
                 {},
                 "2 selected devices share the address 192.168.1.10"},
        PlanCase{"OldModeNamesDevicesByAddressOnly",
                 {oldRow("192.168.1.10", "00:00:00:00:00:01"), oldRow("192.168.1.10", "00:00:00:00:00:02")},
                 {0, 1},
                 "192.168.1.100",
                 "255.255.255.0",
                 {},
                 "Old search mode names devices only by address",
                 SearchMode::Old}),
    [](const testing::TestParamInfo<PlanCase>& p) { return std::string(p.param.name); });

TEST(BatchPlan, SelectorsNotListedTakeNoAddress) {
  auto rows = store(kShared);
  BatchSettings settings;
  settings.startAddress = ip("192.168.1.100");
  auto targets = mergeTargets(targetsByMac(rows, SearchMode::New, {"00:00:00:00:00:07", "00:00:00:00:00:03"}), {});
  BatchPlan plan = planBatch(rows, SearchMode::New, targets, settings);
  ASSERT_TRUE(plan.acceptable());
  EXPECT_EQ(planned(plan), (std::vector<std::string>{"00:00:00:00:00:03>192.168.1.100", "00:00:00:00:00:07>-"}));
  EXPECT_EQ(plan.listedCount(), 1u);
}

TEST(BatchPlan, GatewayOutsideTheNewSegmentIsNotedNotRefused) {
  auto rows = store(kShared);
  BatchSettings settings;
  settings.startAddress = ip("192.168.1.100");
  settings.gateway = ip("10.0.0.1");
  BatchPlan plan = planBatch(rows, SearchMode::New, allTargets(rows, SearchMode::New), settings);
  EXPECT_TRUE(plan.acceptable());
  EXPECT_TRUE(plan.gatewayOutsideSegment);
  settings.gateway = ip("192.168.1.1");
  EXPECT_FALSE(planBatch(rows, SearchMode::New, allTargets(rows, SearchMode::New), settings).gatewayOutsideSegment);
}

// --- runner ---

class RecordingChannel : public IChangeChannel {
 public:
  // Each command and web check, one line apiece, in the order they happened.
  std::vector<std::string> log;
  std::vector<std::string> refusedWebAt;      // current addresses whose web check fails
  std::vector<std::string> refusedParamMacs;  // MACs whose ParamModify answers "wrong password"
  // The values of every command sent, of any kind, in order.
  std::vector<wire::ChangeCommandValues> sent;

  // Returns 1 to pass the web check, or 0 when the current address is listed in refusedWebAt.
  int verifyWebLogin(const WebLoginInputs& in, const std::function<void(const std::string&)>&) override {
    log.push_back("web-check " + in.currentAddress + " " + in.password);
    return std::find(refusedWebAt.begin(), refusedWebAt.end(), in.currentAddress) == refusedWebAt.end() ? 1 : 0;
  }
  void sendOldModify(const wire::ChangeCommandValues& v) override { note("OldModify", v); }
  void sendModify(const wire::ChangeCommandValues& v) override { note("Modify", v); }
  ParamModifyResult exchangeParamModify(const wire::ChangeCommandValues& v) override {
    note("ParamModify", v);
    // A refused MAC gets WrongPassword and any other gets Accepted. The second field is always 0.
    bool refused = std::find(refusedParamMacs.begin(), refusedParamMacs.end(), v.macText) != refusedParamMacs.end();
    return {refused ? ParamModifyOutcome::WrongPassword : ParamModifyOutcome::Accepted, 0};
  }

 private:
  // Records the values and a line of the form "kind current-address mac -> new-address".
  void note(const char* what, const wire::ChangeCommandValues& v) {
    sent.push_back(v);
    log.push_back(std::string(what) + " " + v.currentAddressText + " " + v.macText + " -> " +
                  platform::formatIpv4(v.newAddress));
  }
};

// The front end's loop: posted messages wait here until the test pumps them through the dispatch.
// The runner's ticker posts from a thread of its own.
class Loop : public IMessageTarget {
 public:
  // The message is queued under the lock, then a waiting pumpUntil is woken. Posting never fails.
  bool post(Message m) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(m));
    }
    arrived_.notify_all();
    return true;
  }
  // Dispatches until nothing is queued; returns how many messages went through.
  int pump(CMessageDispatch& dispatch) {
    // take() checks the queue again on each pass, so messages posted during a dispatch run in the
    // same pump. One pump therefore carries a chain of posted steps through to its end.
    int n = 0;
    while (std::optional<Message> m = take()) {
      dispatch.dispatch(*m);
      ++n;
    }
    return n;
  }
  // Dispatches, waiting for messages, until `done` holds or `bound` has passed; returns `done()`.
  template <typename Done>
  bool pumpUntil(CMessageDispatch& dispatch, Done done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < until) {
      {
        std::unique_lock lock(mutex_);
        // The lock is held only while waiting and is released before pump(). Dispatch may post,
        // and post() takes the same mutex.
        arrived_.wait_until(lock, until, [this] { return !queue_.empty(); });
      }
      pump(dispatch);
    }
    return done();
  }

 private:
  // Pops one message under the lock, so that dispatch runs unlocked.
  std::optional<Message> take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    Message m = std::move(queue_.front());
    queue_.pop_front();
    return m;
  }
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Message> queue_;
};

class Observer : public IBatchModifyObserver {
 public:
  // Each callback becomes one line, keyed by the index of the entry in the plan.
  std::vector<std::string> log;
  void deviceStarted(size_t e) override { log.push_back("start " + std::to_string(e)); }
  void deviceFinished(size_t e, const BatchOutcome& o) override {
    log.push_back("end " + std::to_string(e) + " " + o.text);
  }
  void batchFinished() override { log.push_back("done"); }
  void verificationStarted(size_t n) override { log.push_back("checking " + std::to_string(n)); }
  void deviceVerified(size_t e, const BatchOutcome& o) override {
    log.push_back("checked " + std::to_string(e) + " " + o.text);
  }
};

class BatchRunner : public testing::Test {
 protected:
  BatchPlan plan(const std::vector<DeviceRecord>& rows, const std::vector<std::string>& extraSelectors = {}) {
    rows_ = store(rows);
    settings_.startAddress = ip("10.1.2.100");
    settings_.mask = ip("255.255.0.0");
    settings_.gateway = ip("10.1.0.1");
    settings_.password = "pw";
    auto targets = allTargets(rows_, SearchMode::New);
    if (!extraSelectors.empty())
      targets = mergeTargets(std::move(targets), targetsByAddress(rows_, SearchMode::New, extraSelectors));
    return planBatch(rows_, SearchMode::New, targets, settings_);
  }

  DeviceRowStore rows_;
  BatchSettings settings_;
  RecordingChannel channel_;
  testsupport::RecordingLibraries libraries_;
  LoginSessions sessions_;
  // sessions_ is declared before dispatch_, so it is constructed first and already exists when
  // dispatch_ takes it.
  CMessageDispatch dispatch_{sessions_};
  Loop loop_;
  Observer observer_;
};

TEST_F(BatchRunner, EachDeviceInTurnOneFailureDoesNotStopTheRest) {
  BatchPlan p = plan({row("192.168.1.10", "00:00:00:00:00:01", "600"), row("192.168.1.10", "00:00:00:00:00:02", "600"),
                      row("192.168.1.11", "00:00:00:00:00:03", "300")},
                     {"192.168.1.99"});
  ASSERT_TRUE(p.acceptable());
  channel_.refusedParamMacs = {"00:00:00:00:00:02"};
  CBatchModifyRunner runner(SearchMode::New, channel_, libraries_, sessions_, dispatch_, loop_, observer_);
  ASSERT_TRUE(runner.start(p, settings_, SelectedDevice{}));
  // A second start is refused while the first batch is running.
  EXPECT_FALSE(runner.start(p, settings_, SelectedDevice{})) << "one batch at a time";
  // Nothing is sent before the loop turns.
  EXPECT_TRUE(channel_.sent.empty());
  // A single pump runs the whole batch, because each step posts the next one.
  loop_.pump(dispatch_);
  EXPECT_FALSE(runner.running());
  EXPECT_EQ(channel_.log, (std::vector<std::string>{
                              "ParamModify 192.168.1.10 00:00:00:00:00:01 -> 10.1.2.100",
                              "ParamModify 192.168.1.10 00:00:00:00:00:02 -> 10.1.2.101",
                              "web-check 192.168.1.11 pw",
                              "Modify 192.168.1.11 00:00:00:00:00:03 -> 10.1.2.102",
                          }));
  // The channel has no search to check the Modify with: its success stands, marked unchecked.
  EXPECT_EQ(observer_.log,
            (std::vector<std::string>{"start 0", "end 0 Modify Success", "start 1", "end 1 Password error!", "start 2",
                                      "end 2 Modify Success", "start 3", "end 3 Not listed", "checked 2 Modify Success",
                                      "done"}));
  // A ParamModify that was answered needs no check. The Modify is marked unchecked because no
  // verify search was set.
  EXPECT_EQ(runner.outcomes()[0]->check, BatchCheck::None) << "ParamModify answered";
  EXPECT_EQ(runner.outcomes()[2]->check, BatchCheck::Unchecked);
  EXPECT_FALSE(runner.allSucceeded());
  // Every device got the batch's values and DHCP off, and kept the ports of its row.
  for (const auto& v : channel_.sent) {
    EXPECT_EQ(v.mask, ip("255.255.0.0"));
    EXPECT_EQ(v.gateway, ip("10.1.0.1"));
    EXPECT_EQ(v.dhcp, 0);
    EXPECT_TRUE(v.addressFieldsEnabled);
    // The port, 80, comes from the device's row and not from the settings.
    EXPECT_EQ(v.httpPort, 80);
    EXPECT_EQ(v.password, "pw");
  }
}

TEST_F(BatchRunner, AnsweredGatewayQuestionAndAllSucceeded) {
  // The gateway lies outside the segment of the current address: each device's command asks, and
  // the batch's confirmation answers OK.
  BatchPlan p = plan({row("192.168.1.10", "00:00:00:00:00:01"), row("192.168.1.10", "00:00:00:00:00:02")});
  CBatchModifyRunner runner(SearchMode::New, channel_, libraries_, sessions_, dispatch_, loop_, observer_);
  ASSERT_TRUE(runner.start(p, settings_, SelectedDevice{}));
  loop_.pump(dispatch_);
  // Both rows are Type 300 and get Modify. With no verify search they stay unchecked, and
  // allSucceeded still counts them.
  EXPECT_TRUE(runner.allSucceeded());
  EXPECT_EQ(channel_.sent.size(), 2u);
}

TEST_F(BatchRunner, ALoginIsAwaitedAndItsResultIsTheBatchsNotTheWindows) {
  BatchPlan p = plan({row("192.168.1.10", "00:00:00:00:00:01"), row("192.168.1.10", "00:00:00:00:00:02")});
  // The front end's own Modify IP command routes the login results too.
  int windowGot = 0;
  // The window's route is registered under QuilletModify, owned by this test. windowGot counts any
  // result that reaches it.
  dispatch_.routeLogin(PendingLogin::QuilletModify, this, [&](Message&) { ++windowGot; });
  channel_.refusedWebAt = {"192.168.1.10"};  // the web check fails, a Quillet login follows
  CBatchModifyRunner runner(SearchMode::New, channel_, libraries_, sessions_, dispatch_, loop_, observer_);
  ASSERT_TRUE(runner.start(p, settings_, SelectedDevice{}));
  loop_.pump(dispatch_);
  // Device 0 waits for its login: device 1 has not started.
  EXPECT_EQ(observer_.log, (std::vector<std::string>{"start 0"}));
  // While device 0 waits for its login, a deadline is set, and exactly one Quillet login has gone
  // out.
  ASSERT_TRUE(runner.loginDeadline().has_value());
  EXPECT_EQ(libraries_.quilletLogins.size(), 1u);
  // The login succeeds: the Quillet continuation sends the change.
  loop_.post(Message::plain(WM_APP_LOGIN_OK));
  loop_.pump(dispatch_);
  EXPECT_EQ(observer_.log[1], "end 0 Modify Success");
  // Device 1: its login never answers; the deadline ends it and the batch ends.
  ASSERT_TRUE(runner.running());
  ASSERT_TRUE(runner.loginDeadline().has_value());
  // The timeout is called directly instead of waiting for the deadline to pass.
  runner.onLoginTimeout();
  loop_.pump(dispatch_);
  EXPECT_FALSE(runner.running());
  // Device 0's change went out as a Modify after the login: it is one to check.
  EXPECT_EQ(observer_.log.back(), "done");
  EXPECT_EQ(observer_.log[observer_.log.size() - 2], "checked 0 Modify Success");
  EXPECT_EQ(observer_.log[observer_.log.size() - 3], "end 1 No login result");
  EXPECT_EQ(sessions_.quilletSession, 0) << "the unanswered session was closed";
  // A result that comes late continues nobody's command.
  loop_.post(Message::plain(WM_APP_LOGIN_OK));
  loop_.pump(dispatch_);
  EXPECT_EQ(windowGot, 0);
  // Only device 0's Modify was ever sent. Device 1 never got past its login.
  EXPECT_EQ(channel_.sent.size(), 1u);
}

TEST_F(BatchRunner, LoginResultsOutsideABatchStillReachTheWindow) {
  int windowGot = 0;
  dispatch_.routeLogin(PendingLogin::QuilletModify, this, [&](Message&) { ++windowGot; });
  CBatchModifyRunner runner(SearchMode::New, channel_, libraries_, sessions_, dispatch_, loop_, observer_);
  // With no batch running, this marks the window's Quillet Modify as the command awaiting a login,
  // so the failure reaches the window's route.
  sessions_.pendingLoginAction = kPendingQuilletModify;
  loop_.post(Message::plain(WM_APP_LOGIN_FAILED));
  loop_.pump(dispatch_);
  EXPECT_EQ(windowGot, 1);
}

TEST_F(BatchRunner, RefusedPlanStartsNothing) {
  BatchPlan p = plan({row("192.168.1.10", "00:00:00:00:00:01")});
  // Adding a refusal makes an acceptable plan unacceptable. start() then refuses, and nothing is
  // posted, as the pump of 0 messages shows.
  p.refusals.push_back("no");
  CBatchModifyRunner runner(SearchMode::New, channel_, libraries_, sessions_, dispatch_, loop_, observer_);
  EXPECT_FALSE(runner.start(p, settings_, SelectedDevice{}));
  EXPECT_EQ(loop_.pump(dispatch_), 0);
  EXPECT_TRUE(channel_.sent.empty());
}

// --- the search after the batch ---

// A search whose devices answer as each case says: at which address, with which MAC text, and
// from which sending of the requests on (a device still taking its new address answers late).
class FakeSearch : public IBatchVerifySearch {
 public:
  struct Answer {
    std::string address;
    std::string mac;
    // The device answers only from this send onward. A value of 99 means it never answers within
    // any test here.
    int fromSend = 1;
    SearchMode mode = SearchMode::New;
  };
  std::vector<Answer> answers;
  // sends counts calls to send(). ended is set by end() and reset by each send().
  int sends = 0;
  bool ended = false;

  // Runs synchronously: every device that answers this send gets a row appended, with answered()
  // called once per row.
  void send(IDeviceList& list, std::function<void()> answered) override {
    ++sends;
    ended = false;
    for (const Answer& a : answers) {
      if (sends < a.fromSend) continue;
      DeviceRecord r = a.mode == SearchMode::Old ? oldRow(a.address, a.mac) : row(a.address, a.mac);
      list.appendRow(r);
      answered();
    }
  }
  void end() override { ended = true; }
};

class BatchVerification : public BatchRunner {
 protected:
  // The runner checks its changes with search_. The verify wait is 600 ms by default, and the
  // tests that must not wait pass 10 minutes.
  std::unique_ptr<CBatchModifyRunner> runner(std::chrono::milliseconds wait = std::chrono::milliseconds(600)) {
    auto r = std::make_unique<CBatchModifyRunner>(SearchMode::New, channel_, libraries_, sessions_, dispatch_, loop_,
                                                  observer_);
    r->setVerifySearch(&search_);
    r->setVerifyWait(wait, std::chrono::milliseconds(100));
    return r;
  }
  std::vector<std::string> outcomes(const CBatchModifyRunner& r) {
    std::vector<std::string> out;
    // An entry with no outcome shows as "-".
    for (const auto& o : r.outcomes()) out.push_back(o ? (o->success ? "ok " : "failed ") + o->text : "-");
    return out;
  }
  FakeSearch search_;
};

TEST_F(BatchVerification, TheSearchDecidesOnlyTheChangesThatGotNoAnswer) {
  BatchPlan p = plan({
      row("192.168.1.10", "00:00:00:00:00:01"),         // Modify: answers at its new address
      row("192.168.1.10", "00:00:00:00:00:02"),         // Modify: still answers at its old address
      row("192.168.1.10", "00:00:00:00:00:03"),         // Modify: answers nowhere
      row("192.168.1.10", "00:00:00:00:00:04", "600"),  // ParamModify answered: not searched for
      row("192.168.1.10", "00:00:00:00:00:05", "600"),  // ParamModify refused
      row("192.168.1.10", "00:00:00:00:00:06"),         // Modify: answers only to the repeated requests
      row("192.168.1.10", "00:00:00:00:00:07"),         // Modify: another device holds its new address
  });
  ASSERT_TRUE(p.acceptable());
  channel_.refusedParamMacs = {"00:00:00:00:00:05"};
  // Entry 6 (...:06) answers at .105 only from the second send, so the requests must go out again.
  // The answer at .106 comes from MAC ...:99, not from entry 7 (...:07). Entry 3 (...:03) answers
  // only from send 99, so in effect never.
  search_.answers = {
      {"10.1.2.100", "00-00-00-00-00-01"},  // the MAC written otherwise still names the device
      {"192.168.1.10", "00:00:00:00:00:02"},  {"192.168.1.10", "00:00:00:00:00:03", 99},
      {"10.1.2.105", "00:00:00:00:00:06", 2}, {"10.1.2.106", "00:00:00:00:00:99"},
  };
  auto r = runner();
  ASSERT_TRUE(r->start(p, settings_, SelectedDevice{}));
  // Verification runs on the runner's ticker and takes time, so the loop waits for the batch to
  // end instead of pumping once.
  ASSERT_TRUE(loop_.pumpUntil(dispatch_, [&] { return !r->running(); }));
  EXPECT_EQ(outcomes(*r), (std::vector<std::string>{
                              "ok Modify Success",
                              "failed Sent, but the device answers at 192.168.1.10, not at 10.1.2.101",
                              "failed Sent, but the device does not answer at 10.1.2.102",
                              "ok Modify Success",
                              "failed Password error!",
                              "ok Modify Success",
                              "failed Sent, but the device does not answer at 10.1.2.106",
                          }));
  const std::vector<BatchCheck> checks = {BatchCheck::Answered,   BatchCheck::NotAnswered, BatchCheck::NotAnswered,
                                          BatchCheck::None,       BatchCheck::None,        BatchCheck::Answered,
                                          BatchCheck::NotAnswered};
  for (size_t i = 0; i < checks.size(); ++i) EXPECT_EQ(r->outcomes()[i]->check, checks[i]) << i;
  EXPECT_FALSE(r->allSucceeded());
  EXPECT_GE(search_.sends, 2) << "the requests went out again while devices were missing";
  EXPECT_TRUE(search_.ended);
  // Each device ended first as its command left it; the checked ones follow in plan order, then
  // the end of the batch.
  const std::vector<std::string> tail = {"checking 5",
                                         "checked 0 Modify Success",
                                         "checked 1 Sent, but the device answers at 192.168.1.10, not at 10.1.2.101",
                                         "checked 2 Sent, but the device does not answer at 10.1.2.102",
                                         "checked 5 Modify Success",
                                         "checked 6 Sent, but the device does not answer at 10.1.2.106",
                                         "done"};
  ASSERT_GE(observer_.log.size(), tail.size());
  EXPECT_EQ(
      std::vector<std::string>(observer_.log.end() - static_cast<std::ptrdiff_t>(tail.size()), observer_.log.end()),
      tail);
  // Entry 2 first ended as a success, before the search overturned it.
  EXPECT_NE(std::find(observer_.log.begin(), observer_.log.end(), "end 2 Modify Success"), observer_.log.end());
}

TEST_F(BatchVerification, EveryDeviceFoundEndsTheSearchAtOnce) {
  BatchPlan p = plan({row("192.168.1.10", "00:00:00:00:00:01"), row("192.168.1.10", "00:00:00:00:00:02")});
  // Both devices answer on the first send, so the search ends as soon as both are found, well
  // before the 10-minute wait and within the 5-second bound.
  search_.answers = {{"10.1.2.101", "00:00:00:00:00:02"}, {"10.1.2.100", "00:00:00:00:00:01"}};
  auto r = runner(std::chrono::minutes(10));
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(r->start(p, settings_, SelectedDevice{}));
  ASSERT_TRUE(loop_.pumpUntil(
      dispatch_, [&] { return !r->running(); }, std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_TRUE(r->allSucceeded());
  EXPECT_EQ(search_.sends, 1);
}

TEST_F(BatchVerification, OldModeKnowsDevicesByMacOrByAddressWithoutOne) {
  rows_ = store({oldRow("192.168.1.10", "00:00:00:00:00:01"), oldRow("192.168.1.11", ""),
                 oldRow("192.168.1.12", "00:00:00:00:00:03")},
                SearchMode::Old);
  settings_.startAddress = ip("192.168.1.100");
  settings_.mask = ip("255.255.255.0");
  settings_.gateway = ip("192.168.1.1");
  BatchPlan p = planBatch(rows_, SearchMode::Old, allTargets(rows_, SearchMode::Old), settings_);
  ASSERT_TRUE(p.acceptable()) << ::testing::PrintToString(p.refusals);
  // The device without a MAC is found by its address, .101, whatever MAC the answer carries. The
  // third device's MAC ...:03 does not match the ...:09 found at .102, so it fails.
  search_.answers = {{"192.168.1.100", "00:00:00:00:00:01", 1, SearchMode::Old},
                     {"192.168.1.101", "00:00:00:00:00:02", 1, SearchMode::Old},
                     // Another device's MAC at the third planned address is not the third device.
                     {"192.168.1.102", "00:00:00:00:00:09", 1, SearchMode::Old}};
  CBatchModifyRunner r(SearchMode::Old, channel_, libraries_, sessions_, dispatch_, loop_, observer_);
  r.setVerifySearch(&search_);
  r.setVerifyWait(std::chrono::milliseconds(300), std::chrono::milliseconds(100));
  ASSERT_TRUE(r.start(p, settings_, SelectedDevice{}));
  ASSERT_TRUE(loop_.pumpUntil(dispatch_, [&] { return !r.running(); }));
  EXPECT_EQ(channel_.log.size(), 3u);
  EXPECT_EQ(outcomes(r), (std::vector<std::string>{"ok Modify Success", "ok Modify Success",
                                                   "failed Sent, but the device does not answer at 192.168.1.102"}));
}

// An observer written before the search after the batch existed: it learns the checked outcome
// through deviceFinished() again.
TEST_F(BatchVerification, AnObserverThatKnowsNoCheckSeesTheFinalOutcome) {
  class LastOutcome : public IBatchModifyObserver {
   public:
    // Two empty strings, one for each entry in the plan.
    std::vector<std::string> shown{2};
    void deviceStarted(size_t) override {}
    // A later call for the same entry overwrites an earlier one, so the checked outcome replaces
    // the first.
    void deviceFinished(size_t e, const BatchOutcome& o) override { shown[e] = o.text; }
    void batchFinished() override {}
  } observer;
  BatchPlan p = plan({row("192.168.1.10", "00:00:00:00:00:01"), row("192.168.1.10", "00:00:00:00:00:02")});
  search_.answers = {{"10.1.2.100", "00:00:00:00:00:01"}};
  CBatchModifyRunner r(SearchMode::New, channel_, libraries_, sessions_, dispatch_, loop_, observer);
  r.setVerifySearch(&search_);
  r.setVerifyWait(std::chrono::milliseconds(200), std::chrono::milliseconds(100));
  ASSERT_TRUE(r.start(p, settings_, SelectedDevice{}));
  ASSERT_TRUE(loop_.pumpUntil(dispatch_, [&] { return !r.running(); }));
  EXPECT_EQ(observer.shown,
            (std::vector<std::string>{"Modify Success", "Sent, but the device does not answer at 10.1.2.101"}));
}

// verification is the runner's switch, and search says whether a verify search is set.
struct UncheckedCase {
  const char* name;
  bool verification;
  bool search;
};

class BatchUnchecked : public BatchVerification, public testing::WithParamInterface<UncheckedCase> {};

TEST_P(BatchUnchecked, SuccessStandsUncheckedWithoutASearch) {
  BatchPlan p = plan({row("192.168.1.10", "00:00:00:00:00:01")});
  auto r = std::make_unique<CBatchModifyRunner>(SearchMode::New, channel_, libraries_, sessions_, dispatch_, loop_,
                                                observer_);
  r->setVerification(GetParam().verification);
  if (GetParam().search) r->setVerifySearch(&search_);
  ASSERT_TRUE(r->start(p, settings_, SelectedDevice{}));
  ASSERT_TRUE(loop_.pumpUntil(dispatch_, [&] { return !r->running(); }));
  // In both cases no request is sent, the success stands as Unchecked, and it still counts as
  // succeeded.
  EXPECT_EQ(search_.sends, 0);
  EXPECT_EQ(r->outcomes()[0]->check, BatchCheck::Unchecked);
  EXPECT_TRUE(r->allSucceeded());
  // Switched off, the device ends unchecked at once; with nothing to search with, it is left so
  // after the batch.
  std::vector<std::string> expected = {"start 0", "end 0 Modify Success"};
  // Only with verification switched on does the unchecked device get a "checked" line after the
  // batch.
  if (GetParam().verification) expected.push_back("checked 0 Modify Success");
  expected.push_back("done");
  EXPECT_EQ(observer_.log, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchUnchecked,
                         testing::Values(UncheckedCase{"SwitchedOff", false, true},
                                         UncheckedCase{"NoSearchToCheckWith", true, false}),
                         [](const testing::TestParamInfo<UncheckedCase>& p) { return std::string(p.param.name); });

TEST_F(BatchVerification, ARunnerGoneWhileCheckingEndsItsSearchAndTicks) {
  BatchPlan p = plan({row("192.168.1.10", "00:00:00:00:00:01")});
  auto r = runner(std::chrono::minutes(10));
  ASSERT_TRUE(r->start(p, settings_, SelectedDevice{}));
  // The loop is pumped until the search after the batch is under way, then the runner is
  // destroyed.
  ASSERT_TRUE(loop_.pumpUntil(dispatch_, [&] { return r->verifying(); }));
  r.reset();
  // Destroying the runner ends its search.
  EXPECT_TRUE(search_.ended);
  // Whatever the ticker posted before it stopped finds no route now.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  loop_.pump(dispatch_);
  EXPECT_EQ(observer_.log.back(), "checking 1");
}

// --- rows of devices sharing an address ---

struct SharedRowsCase {
  SharedAddressRows rule;
  // The number of rows the list should hold after three devices at one address have answered.
  int rows;
};

class SharedAddressRowsRule : public testing::TestWithParam<SharedRowsCase> {};

TEST_P(SharedAddressRowsRule, ProbeAndParamRepliesOfDevicesAtOneAddress) {
  DeviceRowStore list(columnCount(SearchMode::New));
  for (int i = 1; i <= 3; ++i) {
    sim::SimDevice d;
    d.address = ip("192.168.1.10");
    // The devices differ only in the last byte of their MAC.
    d.mac = {0, 0x1A, 0x2B, 0, 0, static_cast<uint8_t>(i)};
    // The parameter reply's MAC text in lower case still names the probe reply's row.
    d.macText = d.formattedMac();
    // The MAC text of the parameter reply is in lower case, while the probe reply's text is not.
    for (char& c : d.macText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto probe = sim::buildProbeReply(d);
    auto param = sim::buildParamReply(d);
    // Each device's probe reply is decoded, then its parameter reply, into the one list under the
    // case's rule.
    decodeProbeReplyBuffer(probe.data(), list, GetParam().rule);
    decodeParamReplyBuffer(param.data(), list, GetParam().rule);
  }
  EXPECT_EQ(list.rowCount(), GetParam().rows);
}

// Merged keeps one row for the shared address, while ApartByMac keeps a row for each of the three
// MACs.
INSTANTIATE_TEST_SUITE_P(Rules, SharedAddressRowsRule,
                         testing::Values(SharedRowsCase{SharedAddressRows::Merged, 1},
                                         SharedRowsCase{SharedAddressRows::ApartByMac, 3}));

TEST(SharedAddressRows, WithoutAMacTheAddressStillDecides) {
  DeviceRowStore list(columnCount(SearchMode::New));
  sim::SimDevice d;
  d.address = ip("192.168.1.10");
  for (int i = 0; i < 2; ++i) {
    // The same device's probe reply is decoded twice. Even under ApartByMac, the second reply
    // lands on the first reply's row.
    auto probe = sim::buildProbeReply(d);
    decodeProbeReplyBuffer(probe.data(), list, SharedAddressRows::ApartByMac);
  }
  EXPECT_EQ(list.rowCount(), 1);
}

}  // namespace
