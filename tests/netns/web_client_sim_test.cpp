// testbed: --sides 1
// The web-interface client against simulated devices and against a real HTTP server, inside the
// test bed: status answers, connections kept open, responses without an empty line, the
// progress page, and addresses that never answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "telvane/webaccess/base64.h"
#include "telvane/webaccess/http_request.h"
#include "tests/netns/web_sim_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using telvane::base64Encode;
using telvane::CHttpRequest;
using telvane::HttpResult;

// Four simulated devices the tests below rely on: .10 on port 80; .11 keeps the connection open
// after its answer; .12 on port 8081 with its own credentials, a narrowed query list and a
// progress script; .13 answering only getserialnum.
const char* kFleet = R"([
  {"ip": "10.1.0.10", "mac": "00:1A:2B:00:00:10", "http_port": 80},
  {"ip": "10.1.0.11", "mac": "00:1A:2B:00:00:11", "http_port": 80, "web_keep_open": true},
  {"ip": "10.1.0.12", "mac": "00:1A:2B:00:00:12", "http_port": 8081, "user": "vexar", "password": "s3cret",
   "web_queries": "getserialnum,upgradeprocess", "progress_script": ["0", "40", "37.9"]},
  {"ip": "10.1.0.13", "mac": "00:1A:2B:00:00:13", "http_port": 80, "web_queries": "getserialnum"}
])";

// sim_ and startFleet come from the base fixture; here they serve every test of this suite.
class WebClientTest : public webtest::SharedWebSimTest {
 protected:
  // Runs once before the first test of the suite, so all tests share the same simulated devices.
  static void SetUpTestSuite() { startFleet(kFleet); }

  // Sends one GET through a fresh CHttpRequest and hands back the parsed result. Without rc a
  // nonzero return fails the test, tagged with the URL; with rc the caller judges it, and the
  // failure cases below expect 1.
  static HttpResult get(const std::string& url, const std::string& token, int* rc = nullptr) {
    CHttpRequest http;
    HttpResult r;
    int result = http.SendRequest(url.c_str(), nullptr, nullptr, 0, &r, token.c_str());
    if (rc)
      *rc = result;
    else
      EXPECT_EQ(result, 0) << url;
    return r;
  }
};

TEST_F(WebClientTest, SimulatorAnswers200WithTheRightCredentialsAnd401Otherwise) {
  struct Case {
    std::string url;
    std::string credentials;
    const char* status;
  };
  // The last three rows: .12 does not list paratest, .13 lists only getserialnum, and port 80 of
  // .12 answers 404 rather than refusing.
  const Case cases[] = {
      {"http://10.1.0.10:80/vb.htm?paratest=authority", "admin:admin", "200 OK"},
      {"http://10.1.0.10/vb.htm?getserialnum=", "admin:admin", "200 OK"},
      {"http://10.1.0.10/vb.htm?getmervicsn=", "admin:admin", "200 OK"},
      {"http://10.1.0.10/vb.htm?paratest=authority", "admin:wrong", "401 Unauthorized"},
      {"http://10.1.0.10/vb.htm?paratest=authority", "", "401 Unauthorized"},
      {"http://10.1.0.12:8081/vb.htm?getserialnum=", "vexar:s3cret", "200 OK"},
      {"http://10.1.0.12:8081/vb.htm?getserialnum=", "admin:admin", "401 Unauthorized"},
      // Pages a device does not know, and a port the device does not serve.
      {"http://10.1.0.12:8081/vb.htm?paratest=authority", "vexar:s3cret", "404 Not Found"},
      {"http://10.1.0.13/vb.htm?paratest=authority", "admin:admin", "404 Not Found"},
      {"http://10.1.0.12/vb.htm?getserialnum=", "vexar:s3cret", "404 Not Found"},
  };
  for (const Case& c : cases) {
    // An empty credential string becomes an empty token, which the simulator refuses with 401 like
    // a wrong password.
    std::string token = c.credentials.empty() ? "" : base64Encode(c.credentials);
    HttpResult r = get(c.url, token);
    // The header must start with the exact status line and still end in the empty line, and
    // bodyLength must match the bytes actually kept in body.
    EXPECT_TRUE(r.header.starts_with(std::string("HTTP/1.1 ") + c.status + "\r\n")) << c.url << "\n" << r.header;
    EXPECT_TRUE(r.header.ends_with("\r\n\r\n")) << c.url;
    EXPECT_EQ(r.bodyLength, r.body.size());
  }
  // The simulator saw the token as sent.
  ASSERT_TRUE(sim_->waitFor("auth=" + base64Encode("admin:wrong") + " "));
  bool seen = false;
  // Every request sent with the wrong password must be logged as a 401 from .10, and at least one
  // must exist.
  for (const auto& e : sim_->events())
    if (e.field("auth") == base64Encode("admin:wrong")) {
      EXPECT_EQ(e.field("status"), "401");
      EXPECT_EQ(e.field("device"), "10.1.0.10");
      seen = true;
    }
  EXPECT_TRUE(seen);
}

TEST_F(WebClientTest, ClosingDeviceReturnsAtOnceKeptOpenOneReceiveTimeoutAfterItsLastByte) {
  std::string token = base64Encode("admin:admin");
  auto start = Clock::now();
  HttpResult closing = get("http://10.1.0.10/vb.htm?paratest=authority", token);
  auto closingTime = Clock::now() - start;
  EXPECT_NE(closing.header.find("200 OK"), std::string::npos);
  // A device that closes after answering ends the read at once; 800 ms leaves room for a loaded
  // test bed.
  EXPECT_LT(closingTime, std::chrono::milliseconds(800));

  start = Clock::now();
  HttpResult kept = get("http://10.1.0.11/vb.htm?paratest=authority", token);
  auto keptTime = Clock::now() - start;
  EXPECT_NE(kept.header.find("200 OK"), std::string::npos);
  EXPECT_NE(kept.header.find("Connection: keep-alive"), std::string::npos);
  EXPECT_EQ(kept.body, "paratest=authority<br>") << "the whole answer arrives before the wait";
  // The answer comes at once; the body read then waits one receive timeout (1 s) for more.
  EXPECT_GE(keptTime, std::chrono::milliseconds(900));
  // The upper bound allows scheduling delay on top of the single receive timeout.
  EXPECT_LT(keptTime, std::chrono::milliseconds(3000));
}

TEST_F(WebClientTest, ManyClientsAtOnceAreAllAnswered) {
  std::string token = base64Encode("admin:admin");
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  // 24 threads of 5 requests each must give 120 correct answers. Odd threads ask .10 and even
  // threads ask .13, and the expected serial number ends in that device's last octet, so a reply
  // routed to the wrong client fails the body check.
  for (int t = 0; t < 24; ++t) {
    // t is copied because the loop variable changes; token and answered are captured by reference,
    // which holds because every thread is joined before the test returns.
    clients.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        CHttpRequest http;
        HttpResult r;
        std::string url = std::string(t % 2 ? "http://10.1.0.10" : "http://10.1.0.13") + "/vb.htm?getserialnum=";
        if (http.SendRequest(url.c_str(), nullptr, nullptr, 0, &r, token.c_str()) == 0 &&
            r.header.find("200 OK") != std::string::npos &&
            r.body == std::string("getserialnum=SN001A2B0000") + (t % 2 ? "10" : "13") + "<br>")
          ++answered;
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(answered, 24 * 5);
}

TEST_F(WebClientTest, ProgressPageFollowsItsScriptOverTime) {
  std::string url = "http://10.1.0.12:8081/vb.htm?setuser=vexar&upgradeprocess";
  HttpResult refused = get(url, base64Encode("vexar:nope"));
  EXPECT_NE(refused.header.find("401"), std::string::npos);

  std::string token = base64Encode("vexar:s3cret");
  auto start = Clock::now();
  HttpResult first = get(url, token);
  EXPECT_NE(first.header.find("200 OK"), std::string::npos);
  EXPECT_EQ(first.body, "process=0<br>");
  // Each wait is measured from the same start with sleep_until, so time spent inside earlier
  // requests does not push later samples back. The samples fall after 1.3 s, 2.4 s and 3.5 s and
  // must read 40, 37.9 and 37.9.
  std::this_thread::sleep_until(start + std::chrono::milliseconds(1300));
  EXPECT_EQ(get(url, token).body, "process=40<br>");
  std::this_thread::sleep_until(start + std::chrono::milliseconds(2400));
  EXPECT_EQ(get(url, token).body, "process=37.9<br>");
  std::this_thread::sleep_until(start + std::chrono::milliseconds(3500));
  EXPECT_EQ(get(url, token).body, "process=37.9<br>") << "the last value holds";
  ASSERT_TRUE(sim_->waitFor("progress=37.9"));
}

// Four failures, each with rc 1: a lost connection attempt takes the full connect wait (between
// 3.8 s and 7 s), an unclaimed address ends within 7 s, a closed port under 1 s, and a name under
// the reserved .invalid domain cannot resolve.
TEST_F(WebClientTest, AddressThatNeverAnswersFailsAfterTheConnectWait) {
  // A neighbour entry whose link-layer address nobody has: the connection attempt goes out and
  // is silently lost, as with a device that is switched off behind a switch.
  auto neigh = testsupport::runCommand(
      {"ip", "neigh", "replace", "10.1.0.99", "lladdr", "02:00:00:00:00:99", "dev", "h1", "nud", "permanent"});
  // Without the permanent neighbour entry the address would go unresolved, and the first case
  // would measure the same failure as the second.
  ASSERT_EQ(neigh.exitCode, 0);
  int rc = -1;
  auto start = Clock::now();
  get("http://10.1.0.99/vb.htm?paratest=authority", "", &rc);
  auto elapsed = Clock::now() - start;
  EXPECT_EQ(rc, 1);
  EXPECT_GE(elapsed, std::chrono::milliseconds(3800));
  EXPECT_LT(elapsed, std::chrono::milliseconds(7000));

  // An address nobody claims fails no later than the connect wait either.
  start = Clock::now();
  get("http://10.1.0.98/vb.htm?paratest=authority", "", &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(7000));

  // Nothing listens on this port of a live address: refused at once.
  start = Clock::now();
  get("http://10.1.0.10:81/", "", &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));

  // A name that does not resolve.
  get("http://no-such-device.invalid/vb.htm", "", &rc);
  EXPECT_EQ(rc, 1);
}

class RealServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testsupport::insideTestbed());
    server_ = new testsupport::ChildProcess(
        testsupport::inSide(1, {"/usr/bin/python3", webtest::pythonServerScript(), "--bind", "10.1.255.254", "--port",
                                "8090", "--user", "admin", "--password", "p@ss word"}),
        true);
    // Tests run only once the server has printed that it is listening.
    ASSERT_TRUE(server_->waitForOutput("listening", 15000)) << "python3 server did not start";
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static testsupport::ChildProcess* server_;
};
testsupport::ChildProcess* RealServerTest::server_ = nullptr;

TEST_F(RealServerTest, Answers200And401) {
  CHttpRequest http;
  std::string header, body, request;
  // FetchUrl returns 1 whenever a response came back, refusals included; the status is read from
  // the header.
  ASSERT_EQ(telvane::FetchUrl(http, "http://10.1.255.254:8090/vb.htm?paratest=authority",
                              base64Encode("admin:p@ss word"), header, body, request),
            1);
  EXPECT_TRUE(header.starts_with("HTTP/1.0 200 OK\r\n")) << header;
  EXPECT_TRUE(header.ends_with("\r\n\r\n"));
  EXPECT_EQ(body, "authorized /vb.htm?paratest=authority");

  ASSERT_EQ(telvane::FetchUrl(http, "http://10.1.255.254:8090/vb.htm?paratest=authority", base64Encode("admin:wrong"),
                              header, body, request),
            1);
  EXPECT_TRUE(header.starts_with("HTTP/1.0 401 Unauthorized\r\n")) << header;
  EXPECT_NE(header.find("WWW-Authenticate: Basic"), std::string::npos);
  EXPECT_EQ(header.find("200 OK"), std::string::npos);

  ASSERT_EQ(telvane::FetchUrl(http, "http://10.1.255.254:8090/", "", header, body, request), 1);
  EXPECT_TRUE(header.starts_with("HTTP/1.0 401")) << "an empty token is a refusal, not a failure";
}

// The server sends a status line and one header, then closes without the empty line. The client
// takes everything up to the close as header, so header has no trailing empty line and body is
// empty with length 0.
TEST_F(RealServerTest, ResponseWithoutEmptyLineEndsItsHeaderWhenTheConnectionCloses) {
  CHttpRequest http;
  HttpResult r;
  ASSERT_EQ(http.SendRequest("http://10.1.255.254:8090/no-empty-line", nullptr, nullptr, 0, &r, ""), 0);
  EXPECT_EQ(r.header, "HTTP/1.0 200 OK\r\nServer: raw\r\n");
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.bodyLength, 0u);
}

}  // namespace
