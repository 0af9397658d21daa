// Miravon's device sessions against the simulator's ONVIF device service on loopback: login with
// the device's clock, refused credentials, network changes held until the reboot, a new service
// port, reads, PTZ; and the simulated device's own rules for changes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "outside/miravon/device_queries.h"
#include "outside/miravon/device_session.h"
#include "outside/miravon/session_requests.h"
#include "outside/miravon/username_token.h"
#include "platform/ipv4.h"
#include "sim/onvif_device_service.h"
#include "sim/onvif_soap_server.h"

namespace {

using namespace miravon;
using namespace std::chrono_literals;

uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 3000ms) {
  // Polls every 10 ms until `limit` has passed.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last check after the deadline, so a condition that turns true just at the end still
  // counts.
  return condition();
}

// A port nobody listens on right now.
int freePort() {
  // Binding to port 0 on loopback lets the kernel pick a free port, which is read back before the
  // socket closes. Nothing keeps another socket from taking the port afterwards.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(s);
  return ntohs(sa.sin_port);
}

// A loopback device with fixed network values that ReadsTheSettingsBack compares against. Its
// httpPort of 80 is the port that RefusedStepFailsTheChange asks for, and `skew` becomes the
// device's clock offset in seconds.
sim::SimDevice device(int64_t skew = 0) {
  sim::SimDevice d;
  d.address = ip("127.0.0.1");
  d.mask = ip("255.255.255.0");
  d.gateway = ip("10.1.1.254");
  d.dns = ip("10.1.1.253");
  d.mac = {0x00, 0x1a, 0x2b, 0x00, 0x00, 0x07};
  d.name = "Gate Camera";
  d.onvifPassword = "s3cret";
  d.onvifPort = 0;  // any free port on loopback
  d.httpPort = 80;
  d.onvifClockSkew = skew;
  return d;
}

class DeviceSession : public testing::Test {
 protected:
  // Each test starts the server with a single device at index 0. boundPort(0) returns the port
  // that was bound for a device configured with port 0, which the sessions then connect to.
  void start(sim::SimDevice d) {
    fleet_.devices.push_back(d);
    ASSERT_TRUE(server_.start(fleet_));
    port_ = server_.boundPort(0);
    ASSERT_NE(port_, 0);
  }
  void TearDown() override { server_.stop(); }
  // The defaults are the device's own credentials.
  CDeviceSession session(const char* password = "s3cret", const char* user = "admin") {
    return CDeviceSession(ip("127.0.0.1"), port_, Credentials{user, password}, 3000);
  }
  // Returns a copy of device 0 as the fleet holds it now, so a test can see changes made through
  // the service.
  sim::SimDevice now() { return fleet_.copyOf(0); }

  sim::Fleet fleet_;
  sim::OnvifSoapServer server_;
  int port_ = 0;
};

TEST_F(DeviceSession, LoginChecksTheCredentials) {
  start(device());
  struct Case {
    const char* user;
    const char* password;
    ConnectResult expected;
  };
  const Case cases[] = {
      {"admin", "s3cret", ConnectResult::Ok},
      {"admin", "wrong", ConnectResult::Refused},
      {"root", "s3cret", ConnectResult::Refused},
      {"admin", "", ConnectResult::Refused},
  };
  for (const Case& c : cases) {
    CDeviceSession s = session(c.password, c.user);
    EXPECT_EQ(s.connect(), c.expected) << c.user << "/" << c.password << " " << s.lastError();
  }
  // No one listens on this port, so the session must report Unreachable rather than Refused.
  CDeviceSession nowhere(ip("127.0.0.1"), freePort(), Credentials{"admin", "s3cret"}, 1000);
  EXPECT_EQ(nowhere.connect(), ConnectResult::Unreachable);
}

TEST_F(DeviceSession, TokensAreDatedByTheDevicesClock) {
  // The offset is 2 × 3600 + 17 = 7217 seconds, so the device's clock runs about two hours ahead
  // of ours.
  constexpr int64_t kSkew = 2 * 3600 + 17;
  start(device(kSkew));
  CDeviceSession s = session();
  ASSERT_EQ(s.connect(), ConnectResult::Ok) << s.lastError();
  // connect learns the device's clock, and the offset must lie within 2 seconds of 7217.
  EXPECT_NEAR(static_cast<double>(s.clockOffsetSeconds()), static_cast<double>(kSkew), 2.0);
  // The same credentials dated by our own clock are refused by this device.
  sim::OnvifAnswer a =
      sim::answerDeviceRequest(now(), buildDeviceRequest("GetDeviceInformation", Credentials{"admin", "s3cret"}), "u");
  // buildDeviceRequest dates the token by our own clock, 7217 seconds behind this device's, so the
  // device rejects it.
  EXPECT_EQ(a.auth, "bad");
  EXPECT_EQ(a.httpStatus, 400);
  // deviceClockNow(kSkew) dates the token by the device's clock, and the same credentials then
  // pass.
  const std::string dated = createdText(deviceClockNow(kSkew));
  a = sim::answerDeviceRequest(
      now(), buildServiceRequest(Service::Device, "GetDeviceInformation", Credentials{"admin", "s3cret"}, dated), "u");
  EXPECT_EQ(a.auth, "ok");
}

TEST_F(DeviceSession, NetworkChangeMovesTheDeviceAtTheReboot) {
  start(device());
  CDeviceSession s = session();
  ASSERT_EQ(s.connect(), ConnectResult::Ok);
  NetworkSettings change;
  change.address = ip("10.77.1.50");
  change.prefixLength = 16;
  change.gateway = ip("10.77.0.1");
  change.dns = ip("10.77.0.53");
  change.httpPort = port_;  // unchanged: not sent
  ASSERT_EQ(s.setNetwork(change), ChangeResult::Ok) << s.lastError();
  // The address changes only once the device has handled the reboot, so it is polled rather than
  // read once.
  ASSERT_TRUE(eventually([&] { return now().address == ip("10.77.1.50"); }));
  const sim::SimDevice d = now();
  // A prefix length of 16 becomes the mask 255.255.0.0.
  EXPECT_EQ(d.mask, ip("255.255.0.0"));
  EXPECT_EQ(d.gateway, ip("10.77.0.1"));
  EXPECT_EQ(d.dns, ip("10.77.0.53"));
  // A manual address turns DHCP off.
  EXPECT_FALSE(d.dhcp);
  EXPECT_FALSE(d.onvifPending.any()) << "the reboot took everything that was held";
  EXPECT_EQ(s.deviceUrl(), "http://10.77.1.50:" + std::to_string(port_) + "/onvif/device_service")
      << "the session follows the device";
}

TEST_F(DeviceSession, DeviceThatTakesTheAddressAtOnceIsFollowedWithoutReboot) {
  sim::SimDevice d = device();
  // This device takes a new address without waiting for a reboot.
  d.onvifIpAtOnce = true;
  start(d);
  CDeviceSession s = session();
  ASSERT_EQ(s.connect(), ConnectResult::Ok);
  NetworkSettings change;
  change.address = ip("10.77.1.52");
  change.prefixLength = 24;
  ASSERT_EQ(s.setNetwork(change), ChangeResult::Ok) << s.lastError();
  ASSERT_TRUE(eventually([&] { return now().address == ip("10.77.1.52"); }));
  EXPECT_FALSE(now().onvifPending.any());
  EXPECT_EQ(s.deviceUrl(), "http://10.77.1.52:" + std::to_string(port_) + "/onvif/device_service");
}

TEST_F(DeviceSession, NewServicePortIsServedAfterTheReboot) {
  start(device());
  CDeviceSession s = session();
  ASSERT_EQ(s.connect(), ConnectResult::Ok);
  // The port is free at the moment it is picked, for the simulator to move the service to.
  const int newPort = freePort();
  NetworkSettings change;
  change.address = ip("127.0.0.1");
  change.prefixLength = 24;
  change.httpPort = newPort;
  ASSERT_EQ(s.setNetwork(change), ChangeResult::Ok) << s.lastError();
  // The fleet records the new port first and the server binds it afterwards, so each is polled on
  // its own.
  ASSERT_TRUE(eventually([&] { return now().onvifPort == static_cast<uint32_t>(newPort); }));
  ASSERT_TRUE(eventually([&] { return server_.boundPort(static_cast<uint32_t>(newPort)) == newPort; }));
  // The session moved with it and still reads; the old port no longer serves the device.
  QvDeviceRecord r{};
  EXPECT_TRUE(s.readNetwork(r)) << s.lastError();
  EXPECT_EQ(r.httpPort, newPort);
  CDeviceSession old(ip("127.0.0.1"), port_, Credentials{"admin", "s3cret"}, 2000);
  // Any result other than Ok passes here.
  EXPECT_NE(old.connect(), ConnectResult::Ok);
}

TEST_F(DeviceSession, RefusedStepFailsTheChange) {
  start(device());
  CDeviceSession s = session();
  ASSERT_EQ(s.connect(), ConnectResult::Ok);
  NetworkSettings change;
  change.address = ip("10.77.1.51");
  change.prefixLength = 24;
  change.httpPort = 80;  // the web interface's port: the device refuses it
  EXPECT_EQ(s.setNetwork(change), ChangeResult::Failed);
  EXPECT_NE(s.lastError().find("PortAlreadyInUse"), std::string::npos) << s.lastError();
  // Gives a reboot, if one had been asked for, time to move the device before the address is
  // checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(now().address, ip("127.0.0.1")) << "no reboot was asked, so the address stays";
  // A bad address is refused by the device as well.
  change.address = ip("224.0.0.9");
  // With the port left out, only the address can be at fault.
  change.httpPort.reset();
  EXPECT_EQ(s.setNetwork(change), ChangeResult::Failed);
  EXPECT_NE(s.lastError().find("InvalidIPv4Address"), std::string::npos) << s.lastError();
}

TEST_F(DeviceSession, ReadsTheSettingsBack) {
  start(device());
  CDeviceSession s = session();
  ASSERT_EQ(s.connect(), ConnectResult::Ok);
  NetworkSettings change;
  change.address = ip("127.0.0.1");
  change.prefixLength = 24;
  // The gateway is the only value that changes, so the read must return the new gateway and the
  // old values for everything else.
  change.gateway = ip("10.1.9.1");
  ASSERT_EQ(s.setNetwork(change), ChangeResult::Ok) << s.lastError();
  QvDeviceRecord r{};
  ASSERT_TRUE(s.readNetwork(r)) << s.lastError();
  EXPECT_STREQ(r.addressBlock, "127.0.0.1");
  EXPECT_STREQ(r.netmask, "255.255.255.0");
  EXPECT_STREQ(r.gateway, "10.1.9.1");
  EXPECT_STREQ(r.dns, "10.1.1.253");
  // The MAC bytes come back as 12 upper-case hex digits with no separators.
  EXPECT_STREQ(r.mac, "001A2B000007");
  EXPECT_STREQ(r.deviceName, "Gate Camera");
  // The port read back is the service port the session uses, not the device's httpPort of 80.
  EXPECT_EQ(r.httpPort, port_);
  EXPECT_EQ(r.dhcpEnabled, 0);
}

TEST_F(DeviceSession, PtzMovesAndStopsOnTheFirstProfile) {
  start(device());
  CDeviceSession s = session();
  ASSERT_EQ(s.connect(), ConnectResult::Ok);
  struct Case {
    int32_t command, speed;
    bool ok;
    const char* motion;
  };
  // A speed of 50 gives 0.50 and 100 gives 1.00. A zoom with speed 0 is expected to move at -0.50.
  // Command 99 and speed 101 are refused and leave the previous motion in place, as the expected
  // motion shows.
  const Case cases[] = {
      {QV_PTZ_LEFT, 50, true, "moving pan=-0.50 tilt=0.00 zoom=0.00"},
      {QV_PTZ_STOP, 0, true, "stopped"},
      {QV_PTZ_UP_RIGHT, 100, true, "moving pan=1.00 tilt=1.00 zoom=0.00"},
      {QV_PTZ_ZOOM_OUT, 0, true, "moving pan=0.00 tilt=0.00 zoom=-0.50"},
      {99, 50, false, "moving pan=0.00 tilt=0.00 zoom=-0.50"},
      {QV_PTZ_DOWN, 101, false, "moving pan=0.00 tilt=0.00 zoom=-0.50"},
      {QV_PTZ_STOP, 0, true, "stopped"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.ptz(c.command, c.speed), c.ok) << c.command << " " << s.lastError();
    EXPECT_EQ(now().ptzMotion, c.motion) << c.command;
  }
}

// The simulated device's rules for changes, straight at its service.
TEST(SimOnvifChanges, ChangesNeedAValidTokenAndValidValues) {
  sim::Fleet fleet;
  sim::SimDevice d = device();
  d.onvifAuthReads = false;  // reads are open, changes are not
  fleet.devices.push_back(d);
  const std::optional<Credentials> good = Credentials{"admin", "s3cret"};
  const std::optional<Credentials> none;
  // The device has no clock skew, so a token dated by our clock now is accepted.
  const std::string created = createdText(std::time(nullptr));
  auto request = [&](Service service, const char* op, const std::optional<Credentials>& c, const std::string& inner) {
    return buildServiceRequest(service, op, c, created, inner);
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
    const char* expect;  // text the answer holds
  };
  // Every case goes to the same fleet, so their order matters. The refusals come first, the
  // interface change is then held, and DHCP last replaces the held address.
  const Case cases[] = {
      {"gateway without token",
       request(Service::Device, "SetNetworkDefaultGateway", none, setNetworkDefaultGatewayBody(ip("10.1.0.1"))), 400,
       "NotAuthorized"},
      {"interface without token",
       request(Service::Device, "SetNetworkInterfaces", none,
               setNetworkInterfacesBody("eth0", false, ip("10.1.2.3"), 24)),
       400, "NotAuthorized"},
      {"reboot without token", request(Service::Device, "SystemReboot", none, ""), 400, "NotAuthorized"},
      {"PTZ without token", request(Service::Ptz, "ContinuousMove", none, continuousMoveBody("Profile_1", 1, 0, 0)),
       400, "NotAuthorized"},
      {"wrong password", request(Service::Device, "SetDNS", Credentials{"admin", "x"}, setDnsBody(ip("10.1.0.53"))),
       400, "NotAuthorized"},
      {"unknown interface",
       request(Service::Device, "SetNetworkInterfaces", good,
               setNetworkInterfacesBody("eth9", false, ip("10.1.2.3"), 24)),
       400, "InvalidNetworkInterface"},
      {"multicast address",
       request(Service::Device, "SetNetworkInterfaces", good,
               setNetworkInterfacesBody("eth0", false, ip("239.1.2.3"), 24)),
       400, "InvalidIPv4Address"},
      {"prefix 0",
       request(Service::Device, "SetNetworkInterfaces", good,
               setNetworkInterfacesBody("eth0", false, ip("10.1.2.3"), 0)),
       400, "InvalidIPv4Address"},
      {"bad gateway",
       request(Service::Device, "SetNetworkDefaultGateway", good, "<tds:IPv4Address>10.1</tds:IPv4Address>"), 400,
       "InvalidGatewayAddress"},
      {"HTTPS", request(Service::Device, "SetNetworkProtocols", good, setNetworkProtocolsBody("HTTPS", 443)), 400,
       "ServiceNotSupported"},
      {"port 0", request(Service::Device, "SetNetworkProtocols", good, setNetworkProtocolsBody("HTTP", 0)), 400,
       "InvalidArgVal"},
      {"unknown profile", request(Service::Ptz, "Stop", good, stopBody("other")), 400, "NoProfile"},
      {"interface change",
       request(Service::Device, "SetNetworkInterfaces", good,
               setNetworkInterfacesBody("eth0", false, ip("10.1.2.3"), 24)),
       200, "<tds:RebootNeeded>true</tds:RebootNeeded>"},
      {"same interface again",
       request(Service::Device, "SetNetworkInterfaces", good,
               setNetworkInterfacesBody("eth0", false, ip("127.0.0.1"), 24)),
       200, "<tds:RebootNeeded>false</tds:RebootNeeded>"},
      {"DHCP", request(Service::Device, "SetNetworkInterfaces", good, setNetworkInterfacesBody("eth0", true, 0, 0)),
       200, "<tds:RebootNeeded>true</tds:RebootNeeded>"},
      {"DNS", request(Service::Device, "SetDNS", good, setDnsBody(ip("10.1.0.53"))), 200, "SetDNSResponse"},
  };
  for (const Case& c : cases) {
    // Each case is sent to device 0 of the fleet, so accepted changes stay on the device.
    sim::OnvifAnswer a = sim::answerDeviceRequest(fleet, 0, c.request, "u");
    EXPECT_EQ(a.httpStatus, c.status) << c.what << "\n" << a.body;
    EXPECT_NE(a.body.find(c.expect), std::string::npos) << c.what << "\n" << a.body;
    // None of these operations leaves work to run after the reply.
    EXPECT_FALSE(a.afterReply) << c.what;
  }
  sim::SimDevice after = fleet.copyOf(0);
  EXPECT_EQ(after.dns, ip("10.1.0.53")) << "DNS changes at once";
  EXPECT_EQ(after.gateway, ip("10.1.1.254")) << "refused changes change nothing";
  EXPECT_EQ(after.address, ip("127.0.0.1")) << "the interface waits for the reboot";
  EXPECT_TRUE(after.onvifPending.dhcp.value_or(false));
  EXPECT_FALSE(after.onvifPending.address) << "DHCP replaced the held manual address";
  // The reboot answers first and moves the device afterwards.
  sim::OnvifAnswer reboot = sim::answerDeviceRequest(fleet, 0, request(Service::Device, "SystemReboot", good, ""), "u");
  EXPECT_EQ(reboot.httpStatus, 200);
  EXPECT_TRUE(isAnswer(reboot.body, "SystemRebootResponse"));
  ASSERT_TRUE(reboot.afterReply);
  // The answer is ready, but nothing has moved yet: DHCP is still off.
  EXPECT_FALSE(fleet.copyOf(0).dhcp);
  // Running the deferred step applies everything that was held, including DHCP.
  reboot.afterReply();
  EXPECT_TRUE(fleet.copyOf(0).dhcp);
  EXPECT_FALSE(fleet.copyOf(0).onvifPending.any());
  // Without a fleet a device answers no change at all.
  EXPECT_EQ(
      sim::answerDeviceRequest(d, request(Service::Device, "SetDNS", good, setDnsBody(ip("10.1.0.9"))), "u").httpStatus,
      500);
}

}  // namespace
