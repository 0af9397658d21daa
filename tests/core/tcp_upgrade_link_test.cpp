// The upgrade link's sends end within the send timeout as a whole, against a device on the
// loopback interface that keeps taking a little now and then: the socket's own timeout would let
// each partial send start another full wait.
#include "telvane/upgrade/tcp_upgrade_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <span>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"

namespace telvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kLoopback = 0x7F000001;

// Accepts one connection and reads `piece` bytes every `pause`, for at most `limit`.
class SlowReader {
 public:
  SlowReader(size_t piece, std::chrono::milliseconds pause, std::chrono::milliseconds limit)
      : listener_(platform::createTcpListener(kLoopback, 0, 1)) {
    port_ = platform::boundPort(listener_.get()).value_or(0);
    thread_ = std::thread([this, piece, pause, limit] {
      platform::SocketGuard c(platform::acceptConnection(listener_.get()));
      platform::setReceiveTimeout(c.get(), 100);
      std::vector<uint8_t> buffer(piece);
      const auto end = Clock::now() + limit;
      while (Clock::now() < end && !quit_) {
        long n = platform::receiveSome(c.get(), buffer);
        if (n > 0) received_ += static_cast<size_t>(n);
        if (n == 0) break;
        std::this_thread::sleep_for(pause);
      }
    });
  }
  ~SlowReader() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  // What it took, once the sender has closed.
  size_t finish() {
    thread_.join();
    return received_;
  }

 private:
  platform::SocketGuard listener_;
  uint16_t port_ = 0;
  std::atomic<bool> quit_{false};
  std::atomic<size_t> received_{0};
  std::thread thread_;
};

bool connect(CTcpUpgradeLink& link, uint16_t port) {
  return link.create({2000, 1000, 1000}) && link.connect({kLoopback, port});
}

// One send of `bytes`, through the single send or in two pieces through the gathering one.
bool sendBytes(CTcpUpgradeLink& link, size_t bytes, bool gathered) {
  const std::vector<uint8_t> package(bytes, 0x5A);
  if (!gathered) return link.send(package);
  const std::span<const uint8_t> whole(package);
  const std::span<const uint8_t> pieces[] = {whole.first(bytes / 2), whole.subspan(bytes / 2)};
  return link.sendChunks(pieces);
}

TEST(TcpUpgradeLink, ASendToADeviceThatTricklesEndsAtTheSendTimeout) {
  // 64 KiB taken every 300 ms: every 1 s system call gets part of its bytes out, so only a bound
  // on the whole send ends it before the device gives up after 10 s.
  for (bool gathered : {false, true}) {
    SCOPED_TRACE(gathered ? "gathered" : "single");
    SlowReader device(64 * 1024, 300ms, 10s);
    CTcpUpgradeLink link;
    ASSERT_TRUE(connect(link, device.port()));
    const auto start = Clock::now();
    EXPECT_FALSE(sendBytes(link, 64 << 20, gathered));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 3.0);
    // The connection is done for: a further send fails at once.
    const uint8_t more[16] = {};
    EXPECT_FALSE(link.send(more));
  }
}

TEST(TcpUpgradeLink, SendsThatKeepUpAreNotCutShort) {
  // A device that reads as fast as it can takes megabytes in far less than the send timeout,
  // send after send on one connection, with the deadline armed and disarmed each time.
  SlowReader device(1 << 20, 0ms, 20s);
  CTcpUpgradeLink link;
  ASSERT_TRUE(connect(link, device.port()));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(sendBytes(link, 4 << 20, i % 2 == 1)) << i;
  link.close();
  EXPECT_EQ(device.finish(), size_t{6} * (4 << 20));
}

}  // namespace
}  // namespace telvane
