// testbed: --sides 1
// telvane-cli check-login against web interfaces that misbehave on purpose
// (tests/netns/hostile_tcp_peer.py in the device side): a device that drips its answer a byte a
// second, one whose body or header never ends, one that lies in Content-Length, one that resets
// mid-body. Each must end with its documented verdict, within a bounded time and memory.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"
#include "tests/netns/measured_command.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPeer = "10.1.255.254";  // the side's own address
// Above what the client keeps (a 64 KiB header, a 16 MiB body and their copies) and far below what
// an unbounded read of these devices would take in its seconds of reading.
constexpr long kRssLimitKb = testsupport::rssBoundKb(96 * 1024);

class HostileWebDevice : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  }

  std::unique_ptr<ChildProcess> peer(const std::string& mode, int port, double pause = 1.0) {
    auto p = std::make_unique<ChildProcess>(
        testsupport::inSide(
            1, {"python3", testsupport::sourceDir() + "/tests/netns/hostile_tcp_peer.py", "--address", kPeer, "--port",
                std::to_string(port), "--mode", mode, "--pause", std::to_string(pause), "--duration", "90"}),
        true);
    EXPECT_TRUE(p->waitForOutput("ready", 10000)) << p->output();
    return p;
  }

  testsupport::MeasuredRun checkLogin(int port) {
    return testsupport::runMeasured({testsupport::binDir() + "telvane-cli", "check-login", "--ip", kPeer, "--port",
                                     std::to_string(port), "--user", "admin", "--password", "admin", "--model", "IPC"},
                                    60s);
  }
};

TEST_F(HostileWebDevice, CheckLoginEndsWithItsVerdictInBoundedTimeAndMemory) {
  // Each query's whole answer is read within three receive timeouts of 1 s; the check asks at
  // most three queries, stopping at the first "200 OK". The bounds leave a few seconds for
  // starting the program on a busy machine; without the deadline the dripping device would
  // hold each query 15 s, the whole check 45 s.
  struct Case {
    const char* mode;
    const char* verdict;  // what check-login prints
    double maxSeconds;
    int connections;  // queries the check asked
  };
  const Case cases[] = {
      // "HTTP/1.1 200 OK" takes 15 s at a byte a second: each query ends at its deadline with a
      // few bytes of the status line, so no query is accepted.
      {"drip", "refused", 3 * 3.0 + 5.0, 3},
      // The status came before the endless part, so the first query is accepted.
      {"endless-body", "accepted", 3.0 + 3.0, 1},
      {"endless-header", "accepted", 3.0 + 3.0, 1},
      {"endless-header-401", "refused", 3 * 3.0 + 5.0, 3},
      // Content-Length is not interpreted: the body ends when the device goes quiet or closes.
      {"long-length", "accepted", 3.0 + 3.0, 1},
      {"short-length", "accepted", 3.0, 1},
      {"reset-mid-body", "accepted", 3.0, 1},
  };
  int port = 18000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto p = peer(c.mode, ++port);
    testsupport::MeasuredRun run = checkLogin(port);
    EXPECT_FALSE(run.killedAtLimit) << "check-login hung";
    EXPECT_EQ(run.out, std::string(c.verdict) + "\n");
    EXPECT_EQ(run.exitCode, std::string(c.verdict) == "accepted" ? 0 : 1);
    EXPECT_LT(run.seconds, c.maxSeconds);
    EXPECT_LT(run.peakRssKb, kRssLimitKb);
    p->readAll(300);
    size_t conns = 0;
    for (size_t at = 0; (at = p->output().find("conn ", at)) != std::string::npos; ++at) ++conns;
    EXPECT_EQ(conns, static_cast<size_t>(c.connections)) << p->output();
    std::printf("[ figures  ] %-20s %-8s %5.2f s, peak RSS %ld KiB\n", c.mode, std::string(c.verdict).c_str(),
                run.seconds, run.peakRssKb);
  }
}

// The two hostile upgrade peers: a device that accepts the upgrade connection and never reads,
// and one that reads everything and never answers. Checked here on their own so that they are
// ready for the TCP upgrade client's test below.
TEST_F(HostileWebDevice, UpgradePeersStallTheirClient) {
  const std::vector<uint8_t> package(8 << 20, 0x5A);
  {
    auto p = peer("accept-no-read", 18100);
    platform::SocketGuard s(platform::createTcpSocket());
    ASSERT_EQ(platform::connectNonBlocking(s.get(), {0x0A01FFFE, 18100}, 3000), platform::ConnectStatus::Connected);
    platform::setNonBlocking(s.get(), false);
    platform::setSendTimeout(s.get(), 1000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::sendAll(s.get(), package)) << "a peer that never reads took 8 MiB";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  {
    auto p = peer("read-no-answer", 18101);
    platform::SocketGuard s(platform::createTcpSocket());
    ASSERT_EQ(platform::connectNonBlocking(s.get(), {0x0A01FFFE, 18101}, 3000), platform::ConnectStatus::Connected);
    platform::setNonBlocking(s.get(), false);
    platform::setSendTimeout(s.get(), 5000);
    platform::setReceiveTimeout(s.get(), 1000);
    EXPECT_TRUE(platform::sendAll(s.get(), package));
    uint8_t answer[16];
    EXPECT_EQ(platform::receiveSome(s.get(), answer), -1) << "the peer answered";
  }
}

// Disabled until the TCP upgrade client is part of telvane-cli: the upgrade against the two
// peers above must end with the upgrade's documented failure (no hang: the send and receive
// timeouts end it) while the process stays within kRssLimitKb. Enable it by running the upgrade
// command against peer("accept-no-read", P) and peer("read-no-answer", P) and asserting its result
// text, exit code, time and peak RSS the way the check-login test does.
TEST_F(HostileWebDevice, DISABLED_TcpUpgradeAgainstStallingPeersFailsInBoundedTime) {
  GTEST_SKIP() << "needs the TCP upgrade client in telvane-cli";
}

}  // namespace
