// testbed: --sides 1
// Raw ICMP echoes of one process run side by side during a batch upgrade: every device's reboot
// wait pings its own device, and a raw socket sees every echo reply that reaches the host, all
// carrying the same identifier (the process's). An echo must be answered by its own target only:
// another device's reply must never make a silent device look alive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/icmp_echo.h"
#include "tests/netns/web_sim_fixture.h"
#include "tests/support/testbed_env.h"

namespace {

using platform::IcmpSocketKind;

class ConcurrentEcho : public webtest::SharedWebSimTest {
 protected:
  static void SetUpTestSuite() {
    startFleet(R"([{"ip": "10.1.0.10", "mac": "00:1A:2B:00:01:10", "reboot_ms": 0, "onvif": false}])");
  }
};

// Nothing lives at this address: no echo of it is ever answered.
constexpr const char* kSilent = "10.1.0.77";
constexpr const char* kAlive = "10.1.0.10";

TEST_F(ConcurrentEcho, ARawEchoIsAnsweredOnlyByItsOwnTarget) {
  for (IcmpSocketKind kind : {IcmpSocketKind::Raw, IcmpSocketKind::Datagram}) {
    const char* name = kind == IcmpSocketKind::Raw ? "raw" : "datagram";
    ASSERT_TRUE(platform::cycleEcho(kAlive, kind)) << name << ": the live device answers";
    ASSERT_FALSE(platform::cycleEcho(kSilent, kind)) << name << ": alone, the silent address does not";

    // Another wait pings the live device again and again meanwhile.
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread other([&] {
      while (!stop) answered += platform::cycleEcho(kAlive, IcmpSocketKind::Raw) ? 1 : 0;
    });
    int falseAnswers = 0;
    for (int i = 0; i < 3; ++i) {
      falseAnswers += platform::cycleEcho(kSilent, kind) ? 1 : 0;
      falseAnswers += platform::probeEcho(kSilent, kind) ? 1 : 0;
    }
    stop = true;
    other.join();
    EXPECT_GT(answered.load(), 10) << name << ": the other wait's replies were flowing";
    EXPECT_EQ(falseAnswers, 0) << name << ": the live device's replies were taken for the silent one's";
  }
}

}  // namespace
