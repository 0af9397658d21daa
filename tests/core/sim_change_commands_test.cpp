// The simulator's side of the change commands on loopback: which device a command names, what
// it changes, the ParamModify answer it sends and from where, and the fleet-file keys that script
// that answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "platform/ipv4.h"
#include "platform/udp_socket.h"
#include "sim/change_command_handler.h"
#include "sim/fleet_loader.h"
#include "telvane/discovery/change_wire_format.h"

namespace {

namespace w = telvane::wire;

// The parsed value is dereferenced without a check, so this is only given dotted quads that parse.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

class SimChangeCommands : public testing::Test {
 protected:
  void SetUp() override {
    // Devices on loopback addresses; no interface is touched (interfaceName stays empty).
    for (int i = 1; i <= 3; ++i) {
      sim::SimDevice d;
      d.address = ip(("127.0.0." + std::to_string(10 + i)).c_str());
      d.mac = {0x00, 0x1A, 0x2B, 0x00, 0x00, static_cast<uint8_t>(i)};
      d.webPassword = "pw" + std::to_string(i);
      fleet.devices.push_back(d);
    }
    receiver = platform::createUdpSocket();
    // Port 0 lets the system pick a free port. `from` then names the receiver, so every answer the
    // handler sends comes back to it.
    ASSERT_TRUE(platform::bindSocket(receiver, ip("127.0.0.1"), 0));
    from = {ip("127.0.0.1"), *platform::boundPort(receiver)};
    sender = platform::createUdpSocket();
    // The sender is bound to any address and port, and it is the socket the scheduler is built on.
    ASSERT_TRUE(platform::bindSocket(sender, 0, 0));
    scheduler = std::make_unique<sim::ReplyScheduler>(sender);
  }
  void TearDown() override {
    // The scheduler was built on sender, so it is stopped before either socket is closed.
    if (scheduler) scheduler->stop();
    platform::closeSocket(sender);
    platform::closeSocket(receiver);
  }

  static w::ChangeCommandValues values(const char* current, const char* mac, const char* password = "") {
    w::ChangeCommandValues v;
    v.currentAddressText = current;
    v.newAddress = ip("127.0.0.99");
    v.mask = ip("255.255.255.0");
    v.gateway = ip("127.0.0.1");
    v.dns = ip("127.0.0.53");
    v.httpPort = 8080;
    v.rtspPort = 1554;
    v.macText = mac;
    v.userName = "vexar";
    v.password = password;
    return v;
  }

  bool handle(const std::vector<uint8_t>& command) {
    return sim::handleChangeCommand(fleet, *scheduler, random, command, from);
  }

  // The next answer on the receiver, with its sender; empty when none comes within `ms`.
  std::vector<uint8_t> answer(uint32_t& sender_address, int ms = 1000) {
    std::vector<platform::SocketHandle> ready;
    const platform::SocketHandle watched[] = {receiver};
    // waitReadable takes microseconds, hence ms * 1000. A result of 0 or less means nothing
    // arrived in time or the wait failed, and either gives an empty answer.
    if (platform::waitReadable(watched, ms * 1000, ready) <= 0) return {};
    std::vector<uint8_t> buffer(2048);
    auto got = platform::receiveFrom(receiver, buffer);
    buffer.resize(got.length);
    sender_address = got.from.address;
    return buffer;
  }

  sim::Fleet fleet;
  // The fixed seed makes any random choice the handler makes repeat on every run.
  std::mt19937 random{1};
  platform::SocketHandle receiver = platform::kInvalidSocket;
  platform::SocketHandle sender = platform::kInvalidSocket;
  platform::Endpoint from;
  std::unique_ptr<sim::ReplyScheduler> scheduler;
};

TEST_F(SimChangeCommands, ModifyNamesTheDeviceByItsRawMac) {
  // The current address names device 1, the MAC device 2: the MAC decides.
  EXPECT_TRUE(handle(w::buildModify(values("127.0.0.11", "00:1a:2b:00:00:02"))));
  // copyOf(1) is the second device, the one the MAC names. The lower-case hex still matches its
  // MAC bytes.
  sim::SimDevice moved = fleet.copyOf(1);
  EXPECT_EQ(moved.address, ip("127.0.0.99"));
  EXPECT_EQ(moved.mask, ip("255.255.255.0"));
  EXPECT_EQ(moved.dns, ip("127.0.0.53"));
  EXPECT_EQ(moved.httpPort, 8080u);
  EXPECT_EQ(moved.rtspPort, 1554u);
  EXPECT_EQ(fleet.copyOf(0).address, ip("127.0.0.11"));
}

TEST_F(SimChangeCommands, EmptyMacFallsBackToTheCurrentAddress) {
  EXPECT_TRUE(handle(w::buildModify(values("127.0.0.13", ""))));
  EXPECT_EQ(fleet.copyOf(2).address, ip("127.0.0.99"));
}

TEST_F(SimChangeCommands, OldModifyNamesTheDeviceByAddressAndDhcpKeepsIt) {
  auto v = values("127.0.0.12", "");
  // Address fields are disabled and DHCP is on, so the only change the command may make is turning
  // DHCP on.
  v.addressFieldsEnabled = false;
  v.dhcp = 1;
  EXPECT_TRUE(handle(w::buildOldModify(v)));
  sim::SimDevice d = fleet.copyOf(1);
  EXPECT_EQ(d.address, ip("127.0.0.12")) << "empty address fields change nothing";
  EXPECT_TRUE(d.dhcp);
  EXPECT_EQ(d.httpPort, 80u) << "OldModify carries no ports";
}

TEST_F(SimChangeCommands, ParamModifyChecksTheEncipheredPassword) {
  // With a wrong password the device answers result 16, and it stays where it is.
  EXPECT_TRUE(handle(w::buildParamModify(values("127.0.0.11", "00:1A:2B:00:00:01", "wrong"))));
  uint32_t source = 0;
  auto a = answer(source);
  ASSERT_EQ(a.size(), sim::kParamModifyAnswerSize);
  EXPECT_EQ(w::paramModifyResult(a), std::optional<uint8_t>(16));
  // The answer's source is the device's own loopback address, not the sender's bound address.
  EXPECT_EQ(source, ip("127.0.0.11")) << "answered from the device's own address";
  EXPECT_EQ(fleet.copyOf(0).address, ip("127.0.0.11"));

  EXPECT_TRUE(handle(w::buildParamModify(values("127.0.0.11", "00:1A:2B:00:00:01", "pw1"))));
  a = answer(source);
  EXPECT_EQ(w::paramModifyResult(a), std::optional<uint8_t>(0));
  EXPECT_EQ(source, ip("127.0.0.11")) << "the answer leaves before the device moves";
  // The move comes after the answer and off this thread. The check therefore polls up to 100 times
  // every 10 ms, about one second.
  for (int i = 0; i < 100 && fleet.copyOf(0).address != ip("127.0.0.99"); ++i) usleep(10000);
  EXPECT_EQ(fleet.copyOf(0).address, ip("127.0.0.99"));
}

TEST_F(SimChangeCommands, ScriptedAnswersAndStrangers) {
  {
    // The scripted members are set under the fleet's own lock.
    std::unique_lock guard(*fleet.lock);
    // Device 0 answers the scripted result 7 in a 13-byte datagram. Device 2, with
    // modifyAnswerAny, answers 16 even though the command names device 0.
    fleet.devices[0].modifyAnswer = 7;
    fleet.devices[0].modifyAnswerLength = 13;
    fleet.devices[2].modifyAnswerAny = true;
    fleet.devices[2].modifyAnswer = 16;
  }
  EXPECT_TRUE(handle(w::buildParamModify(values("127.0.0.11", "00:1A:2B:00:00:01", "pw1"))));
  std::vector<std::pair<uint32_t, size_t>> seen;
  // Two answers are expected, one from each scripted device. Device 1 is neither named nor
  // scripted.
  for (int i = 0; i < 2; ++i) {
    uint32_t source = 0;
    auto a = answer(source);
    seen.emplace_back(source, a.size());
  }
  // The order in which the two answers arrive is not fixed, so the pairs are sorted before
  // comparing. 64 is the length of device 2's answer, whose length is not scripted.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, size_t>>{{ip("127.0.0.11"), 13}, {ip("127.0.0.13"), 64}}));
  // The 100 ms pause gives a move time to show if one were going to happen.
  usleep(100000);
  EXPECT_EQ(fleet.copyOf(0).address, ip("127.0.0.11")) << "a device that does not answer 0 stays";
  EXPECT_EQ(fleet.copyOf(2).address, ip("127.0.0.13")) << "a stranger never moves";
}

TEST_F(SimChangeCommands, OtherDatagramsAreNotChangeCommands) {
  // A probe and a parameter query are not change commands, so the handler returns false for them.
  EXPECT_FALSE(handle(w::buildProbe()));
  EXPECT_FALSE(handle(w::buildParamQuery()));
  auto truncated = w::buildModify(values("127.0.0.11", "00:1A:2B:00:00:01"));
  // Cut to 100 bytes, a Modify is no longer recognised, and the handler returns false.
  truncated.resize(100);
  EXPECT_FALSE(handle(truncated));
}

TEST(SimFleetFile, ModifyAnswerKeys) {
  // mkstemp turns the Xs into a unique name and creates the file. The descriptor is closed at once
  // and the file is written through ofstream.
  char path[] = "/tmp/telvane-modify-fleet-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path) << R"({"devices": [
    {"ip": "10.9.0.1"},
    {"ip": "10.9.0.2", "modify_answer": "none"},
    {"ip": "10.9.0.3", "modify_answer": 7, "modify_answer_length": 13, "modify_answer_any": true,
     "modify_answer_interval_ms": 250}]})";
  sim::Fleet fleet;
  std::string error;
  ASSERT_TRUE(sim::loadFleetFile(path, fleet, error)) << error;
  ASSERT_EQ(fleet.devices.size(), 3u);
  // A device without modify_answer answers by checking the password. The word none makes it send
  // no answer at all.
  EXPECT_EQ(fleet.devices[0].modifyAnswer, sim::SimDevice::kModifyAnswerByPassword);
  EXPECT_EQ(fleet.devices[1].modifyAnswer, sim::SimDevice::kModifyAnswerNone);
  EXPECT_EQ(fleet.devices[2].modifyAnswer, 7);
  EXPECT_EQ(fleet.devices[2].modifyAnswerLength, 13);
  EXPECT_TRUE(fleet.devices[2].modifyAnswerAny);
  EXPECT_EQ(fleet.devices[2].modifyAnswerIntervalMs, 250);

  // A result of 300 is more than the one byte that paramModifyResult reads back. Loading fails,
  // and the error names the key.
  std::ofstream(path) << R"({"devices": [{"ip": "10.9.0.1", "modify_answer": 300}]})";
  sim::Fleet bad;
  EXPECT_FALSE(sim::loadFleetFile(path, bad, error));
  EXPECT_NE(error.find("modify_answer"), std::string::npos);
  ::unlink(path);
}

}  // namespace
