// testbed: --sides 1
// telvane-cli check-login as the user runs it, against a simulated device.
#include <gtest/gtest.h>

#include "tests/netns/web_sim_fixture.h"

namespace {

using testsupport::runCommand;

// One simulated device serves the whole suite, on port 8080 with a password that contains a space.
class CheckLoginCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testsupport::insideTestbed()) << "run inside tests/netns/testbed";
    sim_ = new webtest::WebSim(R"([{"ip": "10.1.0.10", "mac": "00:1A:2B:00:00:10", "http_port": 8080,
                                    "user": "installer", "password": "pa ss"}])");
    ASSERT_TRUE(sim_->ready()) << sim_->process().output();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // Puts the binary path and the check-login subcommand in front of the given options.
  static std::vector<std::string> cli(std::vector<std::string> args) {
    args.insert(args.begin(), {testsupport::binDir() + "telvane-cli", "check-login"});
    return args;
  }
  static webtest::WebSim* sim_;
};
webtest::WebSim* CheckLoginCliTest::sim_ = nullptr;

TEST_F(CheckLoginCliTest, AcceptedAndRefused) {
  auto ok = runCommand(cli({"--ip", "10.1.0.10", "--port", "8080", "--user", "installer", "--password", "pa ss"}));
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.out, "accepted\n");

  auto wrong = runCommand(cli({"--ip", "10.1.0.10", "--port", "8080", "--user", "installer", "--password", "nope"}));
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.out, "refused\n");

  // An empty model is refused without a request to the device, which the accepted count of 1 below
  // confirms.
  auto emptyModel = runCommand(
      cli({"--ip", "10.1.0.10", "--port", "8080", "--user", "installer", "--password", "pa ss", "--model", ""}));
  EXPECT_EQ(emptyModel.exitCode, 1);
  EXPECT_EQ(emptyModel.out, "refused\n");

  // Nothing listens on port 80, so the device cannot be reached and the result is a refusal with
  // exit 1.
  auto otherPort = runCommand(cli({"--ip", "10.1.0.10", "--port", "80", "--user", "installer", "--password", "pa ss"}));
  EXPECT_EQ(otherPort.exitCode, 1);
  EXPECT_EQ(otherPort.out, "refused\n");

  // Waits for the wrong-password request to be logged before counting events.
  ASSERT_TRUE(sim_->waitFor("auth=aW5zdGFsbGVyOm5vcGU= "));
  int accepted = 0, refused = 0;
  for (const auto& e : sim_->events()) {
    if (e.field("auth") == "aW5zdGFsbGVyOnBhIHNz" && e.field("status") == "200") ++accepted;
    if (e.field("auth") == "aW5zdGFsbGVyOm5vcGU=") {
      EXPECT_EQ(e.field("status"), "401");
      ++refused;
    }
  }
  EXPECT_EQ(accepted, 1) << "the empty Model must not have asked the device";
  // The single wrong-password run must show up as three 401 events.
  EXPECT_EQ(refused, 3);
}

TEST_F(CheckLoginCliTest, BadArgumentsExitTwoWithAMessage) {
  // The cases are a short address, an out-of-range port, a non-numeric port, a missing password, a
  // missing address and an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {"--ip", "10.1.0", "--port", "8080", "--user", "u", "--password", "p"},
      {"--ip", "10.1.0.10", "--port", "70000", "--user", "u", "--password", "p"},
      {"--ip", "10.1.0.10", "--port", "http", "--user", "u", "--password", "p"},
      {"--ip", "10.1.0.10", "--port", "8080", "--user", "u"},
      {"--port", "8080", "--user", "u", "--password", "p"},
      {"--ip", "10.1.0.10", "--port", "8080", "--user", "u", "--password", "p", "--bogus"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = cli(args);
    // The shell wrapper merges stderr into the captured output, so the check can find the error
    // text; $0 is the binary path.
    argv.insert(argv.begin(), {"sh", "-c", "\"$0\" \"$@\" 2>&1"});
    auto r = runCommand(argv);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.exitCode, 2) << joined;
    EXPECT_NE(r.out.find("telvane-cli:"), std::string::npos) << joined << "\n" << r.out;
    EXPECT_EQ(r.out.find("accepted"), std::string::npos) << joined;
  }
}

}  // namespace
