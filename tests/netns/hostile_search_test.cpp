// testbed: --sides 1
// telvane-cli search against hostile devices in the test bed: a flood of UDP replies (hundreds of
// thousands of datagrams, nearly all duplicates, mixed with oversized and truncated ones), a
// WS-Discovery flood from many addresses, and ONVIF devices whose SOAP answers are huge, endless,
// malformed or an entity-expansion bomb (tests/netns/probe_forger.py). Each search must list what
// it documents, end on time and keep its memory bounded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipv4.h"
#include "platform/udp_socket.h"
#include "sim/discovery_responder.h"
#include "sim/sim_device.h"
#include "telvane/discovery/wire_format.h"
#include "tests/netns/measured_command.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Moves the calling thread (only it) into the network namespace of a test-bed side, so that a
// hostile peer can run as a thread of the test.
bool enterSide(int side) {
  int fd = ::open(("/proc/" + std::to_string(testsupport::sidePid(side)) + "/ns/net").c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return ok;
}

nlohmann::json parseRows(const std::string& out) {
  try {
    return nlohmann::json::parse(out);
  } catch (const std::exception&) {
    ADD_FAILURE() << "not JSON: " << out.substr(0, 500);
    return nlohmann::json::array();
  }
}

// A device side that answers each discovery request with a flood: every device's reply again and
// again in shuffled rounds, each round followed by datagrams no receiver may take (oversized
// copies, cut headers).
class ReplyFlood {
 public:
  ReplyFlood(int devices, int rounds) : rounds_(rounds) {
    for (int i = 0; i < devices; ++i) {
      sim::SimDevice d;
      d.address = 0x0A013200 + static_cast<uint32_t>(i);  // 10.1.50.0 ...
      d.mac = {0x00, 0x1A, 0x2B, 0xF0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
      d.kind = i % 2 ? "IPCAMERA" : "NVR";
      d.name = "Flood-" + std::to_string(i);
      devices_.push_back(d);
      addresses_.insert(platform::formatIpv4(d.address));
    }
    thread_ = std::thread([this] { run(); });
  }
  ~ReplyFlood() {
    stop_ = true;
    thread_.join();
  }
  bool ready() {
    for (int i = 0; i < 100 && !listening_; ++i) std::this_thread::sleep_for(50ms);
    return listening_;
  }
  const std::set<std::string>& addresses() const { return addresses_; }
  long sent() const { return sent_; }

 private:
  struct Target {
    platform::Endpoint to;
    std::vector<std::vector<uint8_t>> replies;
  };

  void run() {
    if (!enterSide(1)) return;
    platform::SocketHandle s = platform::createUdpSocket();
    platform::enableBroadcast(s);
    if (!platform::bindSocket(s, 0, telvane::wire::kDiscoveryPort)) return;
    listening_ = true;
    std::vector<Target> targets;
    std::vector<uint8_t> request(2048);
    std::vector<platform::SocketHandle> ready;
    const platform::SocketHandle watched[] = {s};
    // Collect the requests of one search (Probe and ParamQuery), then flood them together.
    std::optional<Clock::time_point> firstRequest;
    while (!stop_ && (!firstRequest || Clock::now() < *firstRequest + 300ms)) {
      if (platform::waitReadable(watched, 50000, ready) <= 0) continue;
      platform::ReceiveResult got = platform::receiveFrom(s, request);
      if (got.status != platform::ReceiveStatus::Ok || got.length <= telvane::wire::kTypeOffset) continue;
      const uint8_t type = request[telvane::wire::kTypeOffset];
      const bool oldMode =
          std::memcmp(request.data(), telvane::wire::kOldHeader.data(), telvane::wire::kOldHeader.size()) == 0;
      Target t{got.from, {}};
      for (const sim::SimDevice& d : devices_) {
        if (type == telvane::wire::kTypeProbe)
          t.replies.push_back(oldMode ? sim::buildOldReply(d) : sim::buildProbeReply(d));
        if (type == telvane::wire::kTypeParamQuery) t.replies.push_back(sim::buildParamReply(d));
      }
      if (t.replies.empty()) continue;
      targets.push_back(std::move(t));
      if (!firstRequest) firstRequest = Clock::now();
    }
    std::mt19937 random(77);
    std::vector<size_t> order(devices_.size());
    std::iota(order.begin(), order.end(), 0);
    for (int round = 0; round < rounds_ && !stop_; ++round) {
      std::shuffle(order.begin(), order.end(), random);
      for (Target& t : targets) {
        for (size_t i : order) sent_ += platform::sendTo(s, t.replies[i], t.to) > 0;
        std::vector<uint8_t> oversized = t.replies[order[0]];
        oversized.resize(round % 2 ? 1400 : 60000, 0x55);  // a reply with more after it
        sent_ += platform::sendTo(s, oversized, t.to) > 0;
        for (size_t cut : {size_t{5}, size_t{13}})  // a cut header; a header with nothing after it
          sent_ += platform::sendTo(s, std::span(t.replies[order[1]]).first(cut), t.to) > 0;
      }
      std::this_thread::sleep_for(2ms);  // lets a receiver that keeps up take most of them
    }
    platform::closeSocket(s);
  }

  int rounds_;
  std::vector<sim::SimDevice> devices_;
  std::set<std::string> addresses_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> listening_{false};
  std::atomic<long> sent_{0};
};

class HostileSearch : public testing::Test {
 protected:
  static constexpr const char* kForger = "10.1.255.254";  // the side's own address

  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  }
  void TearDown() override {
    for (const std::string& f : files_) ::unlink(f.c_str());
  }

  std::unique_ptr<ChildProcess> forger(const std::string& script) {
    std::string path = "/tmp/hostile-search-" + std::to_string(::getpid()) + "-" + std::to_string(files_.size());
    std::ofstream(path) << script;
    files_.push_back(path);
    auto p = std::make_unique<ChildProcess>(
        testsupport::inSide(1, {"python3", testsupport::sourceDir() + "/tests/netns/probe_forger.py", "--address",
                                kForger, "--script", path, "--duration", "120"}),
        true);
    EXPECT_TRUE(p->waitForOutput("ready", 20000)) << p->output();
    return p;
  }

  static testsupport::MeasuredRun search(std::vector<std::string> flags, std::chrono::milliseconds limit) {
    std::vector<std::string> argv = {testsupport::binDir() + "telvane-cli", "search", "--json"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    return testsupport::runMeasured(argv, limit);
  }

  std::vector<std::string> files_;
};

TEST_F(HostileSearch, ReplyFloodListsEachDeviceOnceAndEndsOnTime) {
  constexpr int kDevices = 1000;
  constexpr int kRounds = 150;  // per request: 150,000 replies, 450 datagrams no receiver takes
  // New mode floods both receivers (Probe and ParamQuery replies), Old mode its one.
  for (const char* mode : {"new", "old"}) {
    SCOPED_TRACE(mode);
    ReplyFlood flood(kDevices, kRounds);
    ASSERT_TRUE(flood.ready());
    testsupport::MeasuredRun run = search({"--mode", mode, "--no-onvif", "--wait", "4000"}, 60s);
    ASSERT_FALSE(run.killedAtLimit) << "search hung under the flood";
    EXPECT_EQ(run.exitCode, 0);
    nlohmann::json rows = parseRows(run.out);
    std::map<std::string, int> seen;
    for (const auto& r : rows) ++seen[r["IP address"].get<std::string>()];
    std::set<std::string> listed;
    for (const auto& [ip, count] : seen) {
      EXPECT_EQ(count, 1) << ip << " listed more than once";
      listed.insert(ip);
    }
    EXPECT_EQ(listed, flood.addresses()) << "the flood's devices are each listed, and nothing else";
    EXPECT_LT(run.seconds, 4.0 + 4.0) << "the search outlived its wait";
    // Queued copies of the replies alone would take over 50 MiB per 150,000.
    EXPECT_LT(run.peakRssKb, testsupport::rssBoundKb(64 * 1024));
    std::printf("[ figures  ] reply flood, %s mode: %ld datagrams sent, %zu rows, %.2f s, peak RSS %ld KiB\n", mode,
                flood.sent(), rows.size(), run.seconds, run.peakRssKb);
  }
}

TEST_F(HostileSearch, WsDiscoveryFloodFromManyAddressesIsBounded) {
  // 6,000 endpoints from 300 addresses, each service accepting connections and never answering.
  auto f = forger(R"({"flood": {"count": 6000, "per_datagram": 20, "sources": 300,
                                "xaddrs": "http://{source}:8081/onvif/device_service"}})");
  testsupport::MeasuredRun run = search({"--mode", "new", "--wait", "1000"}, 90s);
  ASSERT_FALSE(run.killedAtLimit) << "search hung under the flood";
  EXPECT_EQ(run.exitCode, 0);
  nlohmann::json rows = parseRows(run.out);
  std::set<std::string> ips;
  for (const auto& r : rows) {
    const std::string ip = r["IP address"].get<std::string>();
    EXPECT_TRUE(ips.insert(ip).second) << ip << " listed more than once";
    EXPECT_EQ(ip.rfind("10.1.2", 0), 0u) << ip << " is not one of the flood's addresses";
    EXPECT_EQ(r["Subnet Mask"], "") << "a service that never answers gave settings";
  }
  EXPECT_GT(rows.size(), 0u);
  // One search takes 4096 devices at most: with 20 endpoints per address, 205 addresses.
  EXPECT_LE(rows.size(), 205u);
  // The ONVIF search: 5 s of answers, queries starting until 10 s later, each at most 4 s.
  EXPECT_LT(run.seconds, 1.0 + 1.0 + 5.0 + 10.0 + 4.0 + 6.0);
  EXPECT_LT(run.peakRssKb, testsupport::rssBoundKb(96 * 1024));
  std::printf("[ figures  ] WS-Discovery flood from 300 addresses: %zu rows, %.2f s, peak RSS %ld KiB\n", rows.size(),
              run.seconds, run.peakRssKb);
}

TEST_F(HostileSearch, HostileSoapAnswersLeaveTheirDevicesListedWithoutSettings) {
  // Each device answers the Probe from the forger and names a service of its own address.
  const std::map<std::string, std::string> devices = {
      {"10.1.220.1", "huge"}, {"10.1.220.2", "endless"}, {"10.1.220.3", "malformed"}, {"10.1.220.4", "bomb"}};
  std::string answers, services;
  int n = 0;
  for (const auto& [address, kind] : devices) {
    if (n++ > 0) answers += ",", services += ",";
    answers += R"({"relates": "probe", "endpoint": "urn:uuid:50a90000-0000-4000-8000-00000000000)" + std::to_string(n) +
               R"(", "xaddrs": "http://)" + address + R"(:8090/onvif/device_service", "name": ")" + kind + R"("})";
    services += R"({"port": 8090, "kind": ")" + kind + R"(", "address": ")" + address + R"("})";
  }
  auto f = forger(R"({"answers": [)" + answers + R"(], "soap": [)" + services + "]}");
  testsupport::MeasuredRun run = search({"--mode", "new", "--wait", "1000"}, 90s);
  ASSERT_FALSE(run.killedAtLimit) << "search hung on the answers";
  EXPECT_EQ(run.exitCode, 0);
  nlohmann::json rows = parseRows(run.out);
  std::map<std::string, std::string> listed;
  for (const auto& r : rows) {
    listed[r["IP address"].get<std::string>()] = r["Device Name"].get<std::string>();
    EXPECT_EQ(r["Subnet Mask"], "") << r.dump();
    EXPECT_EQ(r["GateWay"], "") << r.dump();
    EXPECT_EQ(r["MAC"], "") << r.dump();
  }
  EXPECT_EQ(listed, devices) << "each device is listed, named by its scope, whatever its answer";
  // 5 s of answers, then each device's queries: cut at 1 MiB or at their 4 s timeout.
  EXPECT_LT(run.seconds, 1.0 + 1.0 + 5.0 + 4.0 + 4.0 + 6.0);
  // The huge answer alone is 64 MiB; answers are cut at 1 MiB.
  EXPECT_LT(run.peakRssKb, testsupport::rssBoundKb(48 * 1024));
  std::printf("[ figures  ] hostile SOAP answers: %zu rows, %.2f s, peak RSS %ld KiB\n", rows.size(), run.seconds,
              run.peakRssKb);
}

}  // namespace
