// testbed: --sides 1
// telvane-cli check-login and upgrade against web interfaces that misbehave on purpose
// (tests/netns/hostile_tcp_peer.py in the device side): a device that drips its answer a byte a
// second, one whose body or header never ends, one that lies in Content-Length, one that resets
// mid-body. Each must end with its documented verdict, within a bounded time and memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"
#include "sim/discovery_responder.h"
#include "sim/sim_device.h"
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

  std::unique_ptr<ChildProcess> peer(const std::string& mode, int port, double pause = 1.0,
                                     const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"python3",    testsupport::sourceDir() + "/tests/netns/hostile_tcp_peer.py",
                                     "--address",  kPeer,
                                     "--port",     std::to_string(port),
                                     "--mode",     mode,
                                     "--pause",    std::to_string(pause),
                                     "--duration", "90"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto p = std::make_unique<ChildProcess>(testsupport::inSide(1, argv), true);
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

// The TCP upgrade against the two stalling peers, as the user runs it: telvane-cli searches
// (the peer answers the discovery probe with a reply naming itself), passes the password check
// (the peer's web interface answers "200 OK") and uploads. One peer takes the command, answers it
// and never reads the package, so the upload's send stalls; the other takes everything and never
// answers the command. The send and receive timeouts (20 s each) must end both with the TCP
// upgrade's failure, "Upload file failed!" and exit 1, while memory stays independent of the
// package's size.
TEST_F(HostileWebDevice, TcpUpgradeAgainstStallingPeersFailsInBoundedTime) {
  char dir[] = "/tmp/telvane-hostile-upgrade-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string scratch = dir;
  const std::string package = scratch + "/fw.bin";
  {
    // Far more than the socket buffers of both ends hold, so that a peer that never reads stalls it.
    std::ofstream out(package, std::ios::binary);
    const std::string block(1 << 20, '\x5A');
    for (int i = 0; i < 16; ++i) out << block;
  }
  struct Case {
    const char* mode;
    int type;          // the device's type code: which variant uploads
    const char* ends;  // which timeout must end it
  };
  const Case cases[] = {
      {"accept-no-read", 300, "send"},     // variant 1, plain stream
      {"accept-no-read", 260, "send"},     // variant 3, length-prefixed stream
      {"read-no-answer", 300, "receive"},  // no answer to the command
      {"read-no-answer", 210, "receive"},  // variant 2
  };
  // Each run: a search of about 1 s plus its ONVIF part, the password check, one 20 s timeout.
  constexpr double kMaxSeconds = 20.0 + 15.0;
  int port = 18200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + ", type " + std::to_string(c.type));
    ++port;
    sim::SimDevice device;
    device.address = 0x0A01FFFE;
    device.mac = {0x00, 0x1A, 0x2B, 0x00, 0x0F, static_cast<uint8_t>(port & 0xFF)};
    device.type = c.type;
    device.httpPort = static_cast<uint32_t>(port);
    const std::string replyFile = scratch + "/reply-" + std::to_string(port) + ".bin";
    {
      std::vector<uint8_t> reply = sim::buildProbeReply(device);
      std::ofstream(replyFile, std::ios::binary)
          .write(reinterpret_cast<const char*>(reply.data()), static_cast<std::streamsize>(reply.size()));
    }
    auto p = peer(c.mode, port, 1.0, {"--discovery-reply", replyFile});
    testsupport::MeasuredRun run =
        testsupport::runMeasured({testsupport::binDir() + "telvane-cli", "upgrade", "--wait", "1000", "--select", kPeer,
                                  "--file", package, "--password", "pw"},
                                 120s);
    EXPECT_FALSE(run.killedAtLimit) << "the upgrade hung";
    EXPECT_EQ(run.out, "Upload file failed!\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_LT(run.seconds, kMaxSeconds);
    // The failure came from the upload, after the timeout, not from an earlier step.
    EXPECT_GT(run.seconds, 19.0) << "ended before the " << c.ends << " timeout";
    EXPECT_LT(run.peakRssKb, kRssLimitKb);
    p->readAll(300);
    EXPECT_NE(p->output().find("upgrade command"), std::string::npos) << p->output();
    std::printf("[ figures  ] %-16s type %d %5.2f s (%s timeout), peak RSS %ld KiB\n", c.mode, c.type, run.seconds,
                c.ends, run.peakRssKb);
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
