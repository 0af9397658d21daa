// testbed: --sides 1
// The ParamModify exchange against simulated devices: the answers 0, 16 and another value, a
// stranger's answers, an answer too short to carry a result, silence, and the bound on the whole
// exchange however many strangers keep answering.
#include "telvane/netconfig/param_modify_exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/ipv4.h"
#include "telvane/discovery/change_wire_format.h"
#include "tests/netns/web_sim_fixture.h"

namespace {

using telvane::ParamModifyOutcome;
using Clock = std::chrono::steady_clock;

class ParamModifyExchange : public testing::Test {
 protected:
  // Runs once for the whole suite. "replace" succeeds whether or not a default route already
  // exists, where "add" would fail on the second run, and its errors are discarded. Outside the
  // test bed nothing is touched.
  static void SetUpTestSuite() {
    // The exchange's socket is bound to no address; like on a PC, a default route carries its
    // broadcast (the test bed's host namespace has none of its own).
    if (testsupport::insideTestbed()) (void)std::system("ip route replace default dev h1 2>/dev/null");
  }
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  }

  // The target of every test: 10.1.2.1, MAC 00:1A:2B:00:02:01, password "right".
  static std::string target(const std::string& extra = "") {
    // The raw string is left open before its closing brace so that `extra` fields can join the
    // same object. For example, target(R"(, "delay_ms": 1000)") yields ..."password": "right",
    // "delay_ms": 1000}.
    return R"({"ip": "10.1.2.1", "mac": "00:1A:2B:00:02:01", "type": 600, "user": "vexar", "password": "right")" +
           extra + "}";
  }
  // A device that answers every ParamModify with 16, `copies` times `intervalMs` apart.
  static std::string stranger(int copies, int intervalMs) {
    return R"({"ip": "10.1.2.9", "mac": "00:1A:2B:00:02:09", "http_port": 81, "onvif": false,
              "modify_answer_any": true, "modify_answer": 16, "copies": )" +
           std::to_string(copies) + R"(, "modify_answer_interval_ms": )" + std::to_string(intervalMs) + "}";
  }

  static telvane::wire::ChangeCommandValues values(const std::string& password) {
    telvane::wire::ChangeCommandValues v;
    v.currentAddressText = "10.1.2.1";
    v.newAddress = *platform::parseIpv4("10.1.2.77");
    v.mask = *platform::parseIpv4("255.255.0.0");
    v.gateway = *platform::parseIpv4("10.1.0.1");
    v.dns = *platform::parseIpv4("10.1.0.1");
    v.httpPort = 80;
    v.rtspPort = 554;
    v.channel = 1;
    v.macText = "00:1A:2B:00:02:01";
    v.userName = "vexar";
    v.password = password;
    return v;
  }

  // Only runParamModifyExchange is timed; building the command happens before the clock starts.
  // The duration is left in `elapsed` for the timing assertions of the test that called this.
  telvane::ParamModifyResult exchange(const std::string& password, std::chrono::milliseconds limit) {
    std::vector<uint8_t> command = telvane::wire::buildParamModify(values(password));
    telvane::ParamModifyExchangeOptions options;
    options.limit = limit;
    Clock::time_point start = Clock::now();
    telvane::ParamModifyResult r = telvane::runParamModifyExchange(command, "10.1.2.1", options);
    elapsed = Clock::now() - start;
    return r;
  }

  // Starts at zero in every test, since gtest builds a new fixture object for each one.
  Clock::duration elapsed{};
};

TEST_F(ParamModifyExchange, RightPasswordIsAcceptedAndTheDeviceMoves) {
  webtest::WebSim sim("[" + target() + "]");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  auto r = exchange("right", std::chrono::seconds(10));
  EXPECT_EQ(r.outcome, ParamModifyOutcome::Accepted);
  EXPECT_EQ(r.answer, 0);
  EXPECT_STREQ(telvane::paramModifyMessage(r.outcome), "Modify Success");
  EXPECT_TRUE(sim.waitFor("network-changed via=param-modify old=10.1.2.1 ip=10.1.2.77")) << sim.process().output();
  // Pins the command length the simulator logged on receipt, so any change in what
  // buildParamModify produces shows up here.
  EXPECT_TRUE(sim.waitFor("change-command kind=param-modify length=424")) << sim.process().output();
}

TEST_F(ParamModifyExchange, WrongPasswordAnswers16AndNothingMoves) {
  webtest::WebSim sim("[" + target() + "]");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  auto r = exchange("wrong", std::chrono::seconds(10));
  EXPECT_EQ(r.outcome, ParamModifyOutcome::WrongPassword);
  EXPECT_EQ(r.answer, 16);
  EXPECT_STREQ(telvane::paramModifyMessage(r.outcome), "Password error!");
  EXPECT_TRUE(sim.waitFor("param-modify-answer device=10.1.2.1 result=16"));
  // Reads another 300 ms of simulator output before checking for a move. Without it, the absence
  // check could pass only because the line had not been read yet.
  sim.process().readAll(300);
  EXPECT_EQ(sim.process().output().find("network-changed"), std::string::npos);
}

TEST_F(ParamModifyExchange, AnotherResultEndsWithoutMessage) {
  webtest::WebSim sim("[" + target(R"(, "modify_answer": 7)") + "]");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  auto r = exchange("right", std::chrono::seconds(10));
  EXPECT_EQ(r.outcome, ParamModifyOutcome::OtherAnswer);
  EXPECT_EQ(r.answer, 7);
  // A result other than 0 or 16 still ends the exchange with the device's answer, but with no
  // message text: the call returns nullptr rather than a string.
  EXPECT_EQ(telvane::paramModifyMessage(r.outcome), nullptr);
}

TEST_F(ParamModifyExchange, StrangersAreIgnoredUntilTheDeviceAnswers) {
  // The stranger answers 16 at once; the device says 0 a second later.
  webtest::WebSim sim("[" + target(R"(, "delay_ms": 1000)") + ", " + stranger(3, 100) + "]");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  auto r = exchange("right", std::chrono::seconds(10));
  EXPECT_EQ(r.outcome, ParamModifyOutcome::Accepted);
  // The target answers only after 1000 ms, so an elapsed time of at least 900 ms shows the
  // exchange did not stop at the stranger's earlier 16.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_TRUE(sim.waitFor("param-modify-answer device=10.1.2.9 result=16")) << sim.process().output();
  EXPECT_TRUE(sim.waitFor("network-changed via=param-modify old=10.1.2.1"));
  sim.process().readAll(500);
  // A stranger that answered never moves, even though the command it answered carried new
  // settings.
  EXPECT_EQ(sim.process().output().find("network-changed via=param-modify old=10.1.2.9"), std::string::npos)
      << "the stranger never moves";
}

TEST_F(ParamModifyExchange, AnswerTooShortForAResultIsIgnored) {
  webtest::WebSim sim("[" + target(R"(, "modify_answer": 0, "modify_answer_length": 13)") + "]");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  // The 13-byte answer is not taken as a result, so the exchange runs to its bound. A 1500 ms
  // limit keeps this test from waiting out the default.
  auto r = exchange("right", std::chrono::milliseconds(1500));
  EXPECT_EQ(r.outcome, ParamModifyOutcome::Timeout);
  EXPECT_TRUE(sim.waitFor("param-modify-answer device=10.1.2.1 result=0 length=13")) << sim.process().output();
}

TEST_F(ParamModifyExchange, SilenceTimesOutAfterTenSeconds) {
  webtest::WebSim sim("[" + target(R"(, "modify_answer": "none")") + "]");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  std::vector<uint8_t> command = telvane::wire::buildParamModify(values("right"));
  Clock::time_point start = Clock::now();
  // Without options the exchange uses its default bound. The 9900 ms floor below leaves 100 ms for
  // clock granularity, and 15 s caps it from above.
  auto r = telvane::runParamModifyExchange(command, "10.1.2.1");  // the default bound
  auto took = Clock::now() - start;
  EXPECT_EQ(r.outcome, ParamModifyOutcome::Timeout);
  EXPECT_STREQ(telvane::paramModifyMessage(r.outcome), "Recv Timeout!");
  EXPECT_GE(took, std::chrono::milliseconds(9900));
  EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(ParamModifyExchange, AStreamOfStrangersDoesNotProlongTheExchange) {
  // Strangers answer every 200 ms for 6 seconds; the exchange still ends at its 2-second bound.
  webtest::WebSim sim("[" + target(R"(, "modify_answer": "none")") + ", " + stranger(30, 200) + "]");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  auto r = exchange("right", std::chrono::seconds(2));
  EXPECT_EQ(r.outcome, ParamModifyOutcome::Timeout);
  // The window from 1900 ms to 4000 ms shows the 2-second limit counts from the start of the
  // exchange. It is not restarted by each stranger's answer.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
  EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
}

}  // namespace
