// The command line's search session over loopback sockets (nothing is broadcast: the test puts
// replies straight into the session's sockets): what it lists when it stops.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/udp_socket.h"
#include "telvane/cli/search_session.h"

using namespace telvane;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

std::vector<uint8_t> probeReply(const std::string& ip, uint8_t lastMac) {
  std::vector<uint8_t> b(348, 0);
  std::memcpy(b.data(), "searching..", 11);
  b[12] = 1;
  std::memcpy(b.data() + 13, "IPCAMERA", 8);
  b[28] = lastMac;
  std::memcpy(b.data() + 30, ip.data(), ip.size());
  return b;
}

std::vector<uint8_t> paramReply(const std::string& ip) {
  std::vector<uint8_t> b(544, 0);
  std::memcpy(b.data(), "searching..", 11);
  b[12] = 11;
  std::memcpy(b.data() + 24, ip.data(), ip.size());
  std::memcpy(b.data() + 104, ip.data(), ip.size());
  std::memcpy(b.data() + 304, "DVR", 3);
  return b;
}

OnvifResult onvifRecord(const char* ip) {
  OnvifResult r;
  std::memset(&r, 0, sizeof r);
  r.recordType = 900;
  std::strcpy(r.addressBlock, ip);
  return r;
}

bool waitUntil(const std::function<bool()>& done) {
  for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

}  // namespace

TEST(CliSearchSession, RepliesQueuedWhenTheSearchStopsAreListedLikeOnvifResults) {
  cli::SearchOptions options;
  options.mode = SearchMode::New;
  options.onvif = false;
  DeviceRowStore rows;
  cli::CCliSearchSession session(options, rows,
                                 [] { return std::optional<std::vector<uint32_t>>(std::vector<uint32_t>{kLoopback}); });
  DiscoveryService& discovery = session.controller().discovery();
  // The sockets a search would send from, without sending anything.
  discovery.refreshProbeSockets();
  discovery.refreshQuerySockets();
  ASSERT_EQ(discovery.probeSockets().size(), 1u);
  ASSERT_EQ(discovery.querySockets().size(), 1u);

  // Replies arrive and are queued by the receivers, and an ONVIF result is posted, all at the
  // moment the command stops: nothing has been dispatched yet.
  platform::SocketHandle peer = platform::createUdpSocket();
  ASSERT_TRUE(platform::bindSocket(peer, kLoopback, 0));
  auto sendTo = [&](const SocketEntry& e, const std::vector<uint8_t>& data) {
    platform::sendTo(peer, data, {e.address, *platform::boundPort(e.socket)});
  };
  sendTo(discovery.probeSockets()[0], probeReply("10.0.0.1", 1));
  sendTo(discovery.probeSockets()[0], probeReply("10.0.0.2", 2));
  sendTo(discovery.querySockets()[0], paramReply("10.0.0.3"));
  ASSERT_TRUE(waitUntil([&] {
    return discovery.queueSize(wire::ReplyPath::Probe) == 2 && discovery.queueSize(wire::ReplyPath::Param) == 1;
  }));
  OnvifResult record = onvifRecord("10.0.0.4");
  onvifSearchCallback(&record, &session.loop());
  platform::closeSocket(peer);

  session.finish();
  std::set<std::string> listed;
  for (int r = 0; r < rows.rowCount(); ++r) listed.insert(rows.text(r, new_column::Ip));
  EXPECT_EQ(listed, (std::set<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}));
  EXPECT_EQ(discovery.queueSize(wire::ReplyPath::Probe), 0u);
}

TEST(CliSearchSession, OnvifSearchThatCannotStartEndsTheWaitAtOnce) {
  cli::SearchOptions options;
  options.mode = SearchMode::New;
  options.waitMs = 0;
  DeviceRowStore rows;
  int starts = 0;
  int stops = 0;
  OnvifSearchCalls refused;
  refused.start = [&](int32_t, ZT_NET_SearchCallback, void*) -> void* {
    ++starts;
    return nullptr;
  };
  refused.stop = [&](void*) {
    ++stops;
    return int32_t{0};
  };
  // No local address: the requests go nowhere.
  cli::CCliSearchSession session(
      options, rows, [] { return std::optional<std::vector<uint32_t>>(std::vector<uint32_t>{}); }, refused);
  const auto begin = std::chrono::steady_clock::now();
  session.start();
  session.collect();
  session.finish();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 0) << "nothing was started, so nothing is stopped";
  // Well short of the 30 s the command gives a search that never reports its end.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  EXPECT_EQ(session.controller().lastWaitResult(), 0);
}
