// The echoes through the Windows ICMP service, against the loopback address (the only one the
// test run's network namespace has).
#include <gtest/gtest.h>

#include "platform/icmp_echo.h"

TEST(IcmpEchoService, LoopbackAnswersTheProbeAndTheCycleEcho) {
  for (auto kind : {platform::IcmpSocketKind::Automatic, platform::IcmpSocketKind::Datagram}) {
    EXPECT_TRUE(platform::probeEcho("127.0.0.1", kind)) << static_cast<int>(kind);
    EXPECT_TRUE(platform::cycleEcho("127.0.0.1", kind)) << static_cast<int>(kind);
  }
}

TEST(IcmpEchoService, NothingToResolveIsNotAnswered) {
  EXPECT_FALSE(platform::probeEcho(""));
  EXPECT_FALSE(platform::cycleEcho(""));
}

TEST(IcmpEchoService, WindowsHasNoDatagramSocketKind) {
  platform::IcmpSocketKind used = platform::IcmpSocketKind::Automatic;
  EXPECT_EQ(platform::openIcmpSocket(platform::IcmpSocketKind::Datagram, &used), platform::kInvalidSocket);
}
