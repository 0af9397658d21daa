// testbed: --sides 1
// A simulated device that accepts new network settings moves: its address on the interface, its
// web interface on the new address and port, nothing left at the old place.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/ipv4.h"
#include "platform/tcp_socket.h"
#include "sim/network_change.h"
#include "sim/web_server.h"
#include "telvane/webaccess/http_request.h"
#include "tests/support/testbed_env.h"

namespace {

// addressesOf runs `ip -o -4 address show` for the interface through popen and returns every line
// of its output joined together. If the pipe cannot be opened it returns an empty string, so the
// callers' find checks then see no address at all.
std::string addressesOf(const std::string& interfaceName) {
  std::string out;
  FILE* p = ::popen(("ip -o -4 address show dev " + interfaceName).c_str(), "r");
  if (!p) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) out += line;
  ::pclose(p);
  return out;
}

// fetchStatus maps the reply head to a number: 200 when the head contains "200 OK", 0 when no head
// came back at all (nothing answered), and -1 for any other reply. The body and reason are fetched
// but never looked at.
int fetchStatus(const std::string& url) {
  telvane::CHttpRequest http;
  std::string head, body, reason;
  // admin:admin
  telvane::FetchUrl(http, url, "YWRtaW46YWRtaW4=", head, body, reason);
  return head.find("200 OK") != std::string::npos ? 200 : head.empty() ? 0 : -1;
}

// Both devices are placed on loopback with a /16 prefix so their addresses can be added to lo. The
// neighbour is a copy of d that differs only in its address, and is there to show that a change
// moves one device alone.
TEST(SimNetworkChange, DeviceMovesAddressAndWebPort) {
  ASSERT_TRUE(testsupport::insideTestbed()) << "run inside tests/netns/testbed";
  sim::Fleet fleet;
  fleet.interfaceName = "lo";
  fleet.prefixLength = 16;
  sim::SimDevice d;
  d.address = *platform::parseIpv4("10.77.0.5");
  d.httpPort = 80;
  d.mac = {0x00, 0x1A, 0x2B, 0x77, 0x00, 0x05};
  fleet.devices.push_back(d);
  sim::SimDevice neighbour = d;
  neighbour.address = *platform::parseIpv4("10.77.0.6");
  fleet.devices.push_back(neighbour);
  // "ip address replace" adds each address without failing when it is already on the interface,
  // and the loopback link has to be up before the web server can serve on it.
  ASSERT_EQ(std::system("ip address replace 10.77.0.5/16 dev lo && ip address replace 10.77.0.6/16 dev lo && "
                        "ip link set lo up"),
            0);

  int changes = 0;
  // The listener adds index + 1, so a single change to device 0 leaves changes at 1, while a
  // change reported for the neighbour would push it to 2 or more.
  fleet.changeListeners.push_back([&](size_t index) { changes += static_cast<int>(index) + 1; });
  sim::WebServer web;
  ASSERT_TRUE(web.start(fleet));
  EXPECT_EQ(fetchStatus("http://10.77.0.5/vb.htm?paratest="), 200);

  sim::NetworkChange change;
  change.address = *platform::parseIpv4("10.77.0.9");
  change.mask = *platform::parseIpv4("255.255.255.0");
  change.httpPort = 8080;
  change.dhcp = true;
  // The change carries a /24 mask and the address is still expected on lo as /16 below. The
  // interface prefix therefore comes from the fleet's prefixLength, and the mask is only stored in
  // the device.
  ASSERT_TRUE(sim::applyNetworkChange(fleet, 0, change, "test"));

  EXPECT_EQ(changes, 1);
  sim::SimDevice now = fleet.copyOf(0);
  EXPECT_EQ(platform::formatIpv4(now.address), "10.77.0.9");
  EXPECT_EQ(platform::formatIpv4(now.mask), "255.255.255.0");
  EXPECT_EQ(now.httpPort, 8080u);
  EXPECT_TRUE(now.dhcp);
  EXPECT_EQ(now.rtspPort, 554u) << "settings not in the change stay";
  std::string addrs = addressesOf("lo");
  EXPECT_NE(addrs.find("10.77.0.9/16"), std::string::npos) << addrs;
  EXPECT_EQ(addrs.find("10.77.0.5/16"), std::string::npos) << addrs;
  EXPECT_NE(addrs.find("10.77.0.6/16"), std::string::npos) << "the rest of the fleet keeps its addresses: " << addrs;

  EXPECT_EQ(fetchStatus("http://10.77.0.9:8080/vb.htm?paratest="), 200);
  // Both 0 (nothing answered) and -1 (some other reply) pass this check: the old port may refuse
  // the connection or answer without serving the page.
  EXPECT_NE(fetchStatus("http://10.77.0.9/vb.htm?paratest="), 200) << "the old port no longer serves it";
  web.stop();
}

// Index 3 lies beyond the one-device fleet, so applyNetworkChange returns false and device 0 keeps
// its address. This test touches no interface, which is why it does not check for the test bed.
TEST(SimNetworkChange, UnknownDeviceChangesNothing) {
  sim::Fleet fleet;
  sim::SimDevice d;
  d.address = 0x0A4D0005;
  fleet.devices.push_back(d);
  sim::NetworkChange change;
  change.address = 0x0A4D0006;
  EXPECT_FALSE(sim::applyNetworkChange(fleet, 3, change, "test"));
  EXPECT_EQ(fleet.copyOf(0).address, 0x0A4D0005u);
}

}  // namespace
