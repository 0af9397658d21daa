// testbed: --sides 1
// The web login check against simulated devices: which requests reach the device, in which
// order, with which token, and when none is made at all.
#include <gtest/gtest.h>

#include "telvane/netconfig/web_login.h"
#include "telvane/webaccess/base64.h"
#include "telvane/webaccess/http_request.h"
#include "tests/netns/web_sim_fixture.h"

namespace {

using telvane::VerifyWebLogin;
using telvane::WebLoginInputs;

// .10 accepts the first login query; .12 serves on 8081 with its own user and lists only
// getmervicsn; .13 lists only getserialnum.
const char* kFleet = R"([
  {"ip": "10.1.0.10", "mac": "00:1A:2B:00:00:10", "http_port": 80},
  {"ip": "10.1.0.12", "mac": "00:1A:2B:00:00:12", "http_port": 8081, "user": "vexar", "password": "s3cret",
   "web_queries": "getmervicsn"},
  {"ip": "10.1.0.13", "mac": "00:1A:2B:00:00:13", "http_port": 80, "web_queries": "getserialnum"}
])";

class WebLoginSimTest : public webtest::SharedWebSimTest {
 protected:
  static void SetUpTestSuite() { startFleet(kFleet); }

  // The events of one check: everything the simulator saw between two marker requests.
  static std::vector<webtest::HttpEvent> eventsOf(const std::function<void()>& check) {
    // Static, so every call gets new marker names; the before and after markers of one call share
    // the same number.
    static int counter = 0;
    std::string before = marker("before" + std::to_string(++counter));
    check();
    std::string after = marker("after" + std::to_string(counter));
    std::vector<webtest::HttpEvent> between;
    bool inside = false;
    for (const auto& e : sim_->events()) {
      if (e.field("auth") == before)
        inside = true;
      else if (e.field("auth") == after)
        inside = false;
      else if (inside)
        between.push_back(e);
    }
    return between;
  }

  // Sends a request to .10 with a made-up token, so it is refused. FetchUrl still returns 1
  // because a response arrived, and the token makes the request findable in the event log.
  static std::string marker(const std::string& name) {
    std::string token = telvane::base64Encode("marker:" + name);
    telvane::CHttpRequest http;
    std::string h, b, r;
    EXPECT_EQ(telvane::FetchUrl(http, "http://10.1.0.10/vb.htm?getserialnum=", token, h, b, r), 1);
    EXPECT_TRUE(sim_->waitFor("auth=" + token + " "));
    return token;
  }

  // Builds the inputs in the order user, password, address, port, model. The model defaults to a
  // non-empty name, so only the empty-model case overrides it.
  static WebLoginInputs inputs(const std::string& address, const std::string& port, const std::string& user,
                               const std::string& password, const std::string& model = "IPC-2") {
    return {user, password, address, port, model};
  }
};

// An empty password sends nothing, returns 0 and passes the address to the callback. An empty
// model also sends nothing and returns 0, yet still overwrites token with the encoded
// user:password.
TEST_F(WebLoginSimTest, EmptyPasswordOrModelMakesNoRequest) {
  std::string token = "old";
  std::string restored;
  int result = -1;
  auto events = eventsOf([&] {
    result = VerifyWebLogin(inputs("10.1.0.10", "80", "admin", ""), token, [&](const std::string& a) { restored = a; });
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(events.empty()) << events.front().line;
  EXPECT_EQ(restored, "10.1.0.10");

  events = eventsOf([&] { result = VerifyWebLogin(inputs("10.1.0.10", "80", "admin", "admin", ""), token, nullptr); });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(events.empty()) << events.front().line;
  EXPECT_EQ(token, telvane::base64Encode("admin:admin"));
}

// If the first query is accepted, no further query is sent.
TEST_F(WebLoginSimTest, AcceptedOnTheFirstQuery) {
  std::string token;
  int result = -1;
  auto events = eventsOf([&] { result = VerifyWebLogin(inputs("10.1.0.10", "80", "admin", "admin"), token, nullptr); });
  EXPECT_EQ(result, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("path"), "/vb.htm?paratest=authority");
  EXPECT_EQ(events[0].field("status"), "200");
}

// .13 answers 404 to the first query, so the check moves on and is accepted by the second. Both
// requests carry the same token, and that token is written back to the caller.
TEST_F(WebLoginSimTest, AcceptedOnTheSecondQueryWithTheSameToken) {
  std::string token;
  int result = -1;
  auto events = eventsOf([&] { result = VerifyWebLogin(inputs("10.1.0.13", "80", "admin", "admin"), token, nullptr); });
  EXPECT_EQ(result, 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].field("path"), "/vb.htm?paratest=authority");
  EXPECT_EQ(events[0].field("status"), "404");
  EXPECT_EQ(events[1].field("path"), "/vb.htm?getserialnum=");
  EXPECT_EQ(events[1].field("status"), "200");
  for (const auto& e : events) {
    EXPECT_EQ(e.field("device"), "10.1.0.13");
    EXPECT_EQ(e.field("auth"), "YWRtaW46YWRtaW4=");
  }
  EXPECT_EQ(token, "YWRtaW46YWRtaW4=");
}

// A 401 does not stop the check: all three queries are tried in a fixed order, each with the same
// refused token, and the result is 0.
TEST_F(WebLoginSimTest, WrongPasswordAsksAllThreeWithOneToken) {
  std::string token;
  int result = -1;
  auto events = eventsOf([&] { result = VerifyWebLogin(inputs("10.1.0.10", "80", "admin", "wrong"), token, nullptr); });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(events.size(), 3u);
  const char* paths[] = {"/vb.htm?paratest=authority", "/vb.htm?getserialnum=", "/vb.htm?getmervicsn="};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].field("path"), paths[i]);
    EXPECT_EQ(events[i].field("status"), "401");
    EXPECT_EQ(events[i].field("auth"), telvane::base64Encode("admin:wrong"));
  }
}

// Every query goes to the given port. Only the third query is listed on .12, so it is the first
// one accepted.
TEST_F(WebLoginSimTest, UsesTheListedPortAndReachesTheThirdQuery) {
  std::string token;
  int result = -1;
  auto events =
      eventsOf([&] { result = VerifyWebLogin(inputs("10.1.0.12", "8081", "vexar", "s3cret"), token, nullptr); });
  EXPECT_EQ(result, 1);
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) EXPECT_EQ(e.field("port"), "8081");
  EXPECT_EQ(events[2].field("path"), "/vb.htm?getmervicsn=");
  EXPECT_EQ(events[2].field("status"), "200");
  EXPECT_EQ(events[2].field("user"), "vexar");

  // The same device asked on another port is not the device: nothing there accepts.
  auto other = eventsOf([&] { result = VerifyWebLogin(inputs("10.1.0.12", "80", "vexar", "s3cret"), token, nullptr); });
  EXPECT_EQ(result, 0);
  for (const auto& e : other) EXPECT_EQ(e.field("status"), "404");
}

// No events are checked here; only the result of 0 matters when every connection is refused.
TEST_F(WebLoginSimTest, UnreachableDeviceIsRefused) {
  std::string token;
  // Nothing listens on this port: every query fails at once and the check says no.
  EXPECT_EQ(VerifyWebLogin(inputs("10.1.0.10", "81", "admin", "admin"), token, nullptr), 0);
}

}  // namespace
