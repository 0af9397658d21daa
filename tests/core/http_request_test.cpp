// The web-interface HTTP client: URL parts, the request text byte for byte, and how responses are
// read, against a small scripted server on 127.0.0.1.
#include "telvane/webaccess/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"

namespace telvane {
namespace {

using Clock = std::chrono::steady_clock;

// ---- URL parts ----

TEST(SplitUrl, Table) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int port;  // -1: not a usable port
    const char* path;
  };
  const Case cases[] = {
      {"http://192.0.2.10:8080/vb.htm?paratest=authority", "HTTP", "192.0.2.10", 8080, "/vb.htm?paratest=authority"},
      {"http://192.0.2.10", "HTTP", "192.0.2.10", 80, "/"},
      {"http://192.0.2.10/", "HTTP", "192.0.2.10", 80, "/"},
      {"https://192.0.2.10/x", "HTTPS", "192.0.2.10", 80, "/x"},
      {"HtTp://camera-7.example:81/Vb.htm?SetUser=Vexar&upgradeprocess", "HTTP", "CAMERA-7.EXAMPLE", 81,
       "/Vb.htm?SetUser=Vexar&upgradeprocess"},
      {"http:device.local/a", "HTTP", "DEVICE.LOCAL", 80, "/a"},           // "//" is optional
      {"192.0.2.10/index.html", "HTTP", "192.0.2.10", 80, "/index.html"},  // no ':' at all
      {"http://host?q=1", "HTTP", "HOST", 80, "?q=1"},                     // path as written
      {"http://host:/x", "HTTP", "HOST", -1, "/x"},
      {"http://host:0/x", "HTTP", "HOST", -1, "/x"},
      {"http://host:65536/x", "HTTP", "HOST", -1, "/x"},
      {"http://host:65535/x", "HTTP", "HOST", 65535, "/x"},
      {"http://host:80:90/x", "HTTP", "HOST", -1, "/x"},
      {"http:///x", "HTTP", "", 80, "/x"},
  };
  for (const Case& c : cases) {
    UrlParts p = splitUrl(c.url);
    EXPECT_EQ(p.scheme, c.scheme) << c.url;
    EXPECT_EQ(p.host, c.host) << c.url;
    if (c.port < 0)
      EXPECT_FALSE(p.port.has_value()) << c.url;
    else
      EXPECT_EQ(p.port, std::optional<uint16_t>(static_cast<uint16_t>(c.port))) << c.url;
    EXPECT_EQ(p.path, c.path) << c.url;
  }
}

TEST(SplitUrl, PartsAreCutAtTheirLimits) {
  std::string longScheme(30, 's');
  EXPECT_EQ(splitUrl(longScheme + "://h/").scheme, std::string(19, 'S'));

  std::string longHost(3000, 'h');
  UrlParts p = splitUrl("http://" + longHost + "/p");
  EXPECT_EQ(p.host.size(), kUrlHostLimit);
  EXPECT_EQ(p.path, "/p") << "the path starts after the whole host run, not after the cut";

  std::string longPath = "/" + std::string(3000, 'p');
  EXPECT_EQ(splitUrl("http://h" + longPath).path.size(), kUrlPathLimit);
}

TEST(RequestTimeout, ChosenFromTheUrl) {
  const std::pair<const char*, int> cases[] = {
      {"http://h/vb.htm?sdformat=1", 60000},        {"http://h/vb.htm?sdformat=0", 20000},  // still "vb.htm?sd"
      {"http://h/x?timefrequency=-1", 20000},       {"http://h/vb.htm?sdstate", 20000},
      {"http://h/vb.htm?paratest=authority", 1000}, {"http://h/vb.htm?setuser=vexar&upgradeprocess", 1000},
  };
  for (const auto& [url, ms] : cases) EXPECT_EQ(requestTimeoutMs(url), ms) << url;
}

// ---- Request text ----

TEST(RequestText, GetByteForByte) {
  auto text = buildRequestText(splitUrl("http://192.0.2.10:8080/vb.htm?paratest=authority"), nullptr, nullptr, 0,
                               "YWRtaW46YWRtaW4=");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "GET /vb.htm?paratest=authority HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Accept-Language: en-us\r\n"
            "Accept-Encoding: gzip, default\r\n"
            "User-Agent: http client\r\n"
            "Authorization: Basic YWRtaW46YWRtaW4=\r\n"
            "Host: 192.0.2.10\r\n"
            "\r\n");
}

TEST(RequestText, EmptyTokenStillSendsTheAuthorizationLine) {
  for (const char* token : {"", static_cast<const char*>(nullptr)}) {
    auto text = buildRequestText(splitUrl("http://cam.example/Index.HTM"), "", nullptr, 0, token);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "GET /Index.HTM HTTP/1.1\r\n"
              "Accept: */*\r\n"
              "Accept-Language: en-us\r\n"
              "Accept-Encoding: gzip, default\r\n"
              "User-Agent: http client\r\n"
              "Authorization: Basic \r\n"
              "Host: CAM.EXAMPLE\r\n"
              "\r\n");
  }
}

TEST(RequestText, PostWithExtraHeaderAndBody) {
  auto text = buildRequestText(splitUrl("http://h:81/set"), "X-Extra: 1\r\n", "a=1&b=2", 7, "dG9rZW4=");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "POST /set HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Accept-Language: en-us\r\n"
            "Accept-Encoding: gzip, default\r\n"
            "User-Agent: http client\r\n"
            "Authorization: Basic dG9rZW4=\r\n"
            "Content-Length: 7\r\n"
            "Host: H\r\n"
            "X-Extra: 1\r\n"
            "\r\n"
            "a=1&b=2");
}

TEST(RequestText, BodyStopsAtItsLengthOrFirstZeroAndTheLengthLineAgrees) {
  auto cut = buildRequestText(splitUrl("http://h/"), nullptr, "abcdef", 3, "");
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->ends_with("Content-Length: 3\r\nHost: H\r\n\r\nabc"));
  const char withZero[] = "ab\0cd";
  auto zero = buildRequestText(splitUrl("http://h/"), nullptr, withZero, 5, "");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->ends_with("Content-Length: 2\r\nHost: H\r\n\r\nab"));
  auto empty = buildRequestText(splitUrl("http://h/"), nullptr, "", 0, "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->starts_with("POST / HTTP/1.1\r\n"));
  EXPECT_EQ(empty->find("Content-Length"), std::string::npos);
}

TEST(RequestText, RefusedWhenItCannotBeSentSafely) {
  std::string longest = "http://" + std::string(2047, 'h') + "/" + std::string(2100, 'a');
  EXPECT_FALSE(buildRequestText(splitUrl(longest), nullptr, nullptr, 0, "")) << "must fit the 4096-byte request buffer";
  EXPECT_FALSE(
      buildRequestText(splitUrl("http://h/vb.htm?setuser=a\r\nX-Injected: 1&upgradeprocess"), nullptr, nullptr, 0, ""));
  EXPECT_FALSE(buildRequestText(splitUrl("http://h/"), nullptr, nullptr, 0, "abc\r\nX: y"));
  // Just inside the limit is fine: 4095 characters plus the terminating zero.
  auto base = buildRequestText(splitUrl("http://h/"), nullptr, nullptr, 0, "");
  ASSERT_TRUE(base);
  std::string fill(kRequestBufferSize - 1 - base->size(), 'x');
  auto fits =
      buildRequestText(splitUrl("http://h/"), (fill.substr(0, fill.size() - 2) + "\r\n").c_str(), nullptr, 0, "");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), kRequestBufferSize - 1);
  auto over = buildRequestText(splitUrl("http://h/"), (fill + "\r\n").c_str(), nullptr, 0, "");
  EXPECT_FALSE(over);
}

// ---- A scripted server on 127.0.0.1 ----

class ScriptedServer {
 public:
  // Answers each connection with `reply`, then closes after `holdMs` (0: at once).
  ScriptedServer(std::string reply, int holdMs = 0) : reply_(std::move(reply)), holdMs_(holdMs) {
    listener_ = platform::createTcpListener(0x7F000001, 0, 8);
    port_ = platform::boundPort(listener_).value_or(0);
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    platform::closeSocket(listener_);
  }
  uint16_t port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  int connections() const { return connections_; }
  std::string lastRequest() {
    std::lock_guard g(lock_);
    return lastRequest_;
  }
  Clock::time_point lastByteSent() {
    std::lock_guard g(lock_);
    return lastByteSent_;
  }

 private:
  void run() {
    platform::setNonBlocking(listener_, true);
    while (!stop_) {
      platform::SocketHandle c = platform::acceptConnection(listener_);
      if (c == platform::kInvalidSocket) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      ++connections_;
      platform::SocketGuard guard(c);
      platform::setNonBlocking(c, false);
      platform::setReceiveTimeout(c, 2000);
      std::string request;
      uint8_t buf[512];
      while (request.find("\r\n\r\n") == std::string::npos) {
        long n = platform::receiveSome(c, buf);
        if (n <= 0) break;
        request.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
      }
      platform::sendAll(c, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(reply_.data()), reply_.size()));
      {
        std::lock_guard g(lock_);
        lastRequest_ = request;
        lastByteSent_ = Clock::now();
      }
      auto end = Clock::now() + std::chrono::milliseconds(holdMs_);
      while (!stop_ && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string reply_;
  int holdMs_;
  platform::SocketHandle listener_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex lock_;
  std::string lastRequest_;
  Clock::time_point lastByteSent_;
};

TEST(SendRequest, ReadsHeaderAndBodyAndRecordsTheRequestAsSent) {
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\n";
  ScriptedServer server(header + "process=4");
  CHttpRequest http;
  HttpResult r;
  ASSERT_EQ(http.SendRequest(server.url("/Vb.htm?SetUser=Vexar&upgradeprocess", "localhost").c_str(), nullptr, nullptr,
                             0, &r, "dmV4YXI6"),
            0);
  EXPECT_EQ(r.header, header);
  EXPECT_EQ(r.body, "process=4");
  EXPECT_EQ(r.bodyLength, 9u);
  EXPECT_EQ(server.lastRequest(), r.requestText);
  EXPECT_TRUE(r.requestText.starts_with("GET /Vb.htm?SetUser=Vexar&upgradeprocess HTTP/1.1\r\n"));
  EXPECT_NE(r.requestText.find("\r\nHost: LOCALHOST\r\n"), std::string::npos);
  EXPECT_NE(r.requestText.find("\r\nAuthorization: Basic dmV4YXI6\r\n"), std::string::npos);
}

TEST(SendRequest, HeaderEndsAtTheFirstEmptyLineHoweverItIsWritten) {
  struct Case {
    const char* name;
    std::string response;
    std::string header;
  };
  const Case cases[] = {
      {"bare line feeds", "HTTP/1.0 401 Unauthorized\nA: b\n\nbody\r\n\r\nmore", "HTTP/1.0 401 Unauthorized\nA: b\n\n"},
      {"carriage returns do not count", "HTTP/1.1 200 OK\r\n\r\r\nrest", "HTTP/1.1 200 OK\r\n\r\r\n"},
      {"status line only", "HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"},
      {"empty first line", "\r\nHTTP/1.1 200 OK\r\n\r\n", "\r\n"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.response);
    CHttpRequest http;
    HttpResult r;
    ASSERT_EQ(http.SendRequest(server.url("/").c_str(), nullptr, nullptr, 0, &r, ""), 0) << c.name;
    EXPECT_EQ(r.header, c.header) << c.name;
    EXPECT_EQ(r.header + r.body, c.response) << c.name << ": every byte lands in header or body";
  }
}

TEST(SendRequest, ResponseWithoutEmptyLineIsAllHeader) {
  const std::string response = "HTTP/1.1 200 OK\r\nServer: x\r\nno end";
  ScriptedServer server(response);
  CHttpRequest http;
  HttpResult r;
  ASSERT_EQ(http.SendRequest(server.url("/").c_str(), nullptr, nullptr, 0, &r, ""), 0);
  EXPECT_EQ(r.header, response);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.bodyLength, 0u);
}

TEST(SendRequest, BodyKeepsEveryByteAndFetchUrlStopsAtTheFirstZero) {
  std::string body = "process=7";
  body += '\0';
  body += "tail";
  std::string big(100000, 'z');
  for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  for (const std::string& b : {body, big}) {
    ScriptedServer server("HTTP/1.1 200 OK\r\n\r\n" + b);
    CHttpRequest http;
    HttpResult r;
    ASSERT_EQ(http.SendRequest(server.url("/").c_str(), nullptr, nullptr, 0, &r, ""), 0);
    EXPECT_EQ(r.body, b);
    EXPECT_EQ(r.bodyLength, b.size());
  }
  ScriptedServer server("HTTP/1.1 200 OK\r\n\r\n" + body);
  CHttpRequest http;
  std::string header, fetchedBody, requestText;
  ASSERT_EQ(FetchUrl(http, server.url("/"), "abc=", header, fetchedBody, requestText), 1);
  EXPECT_EQ(header, "HTTP/1.1 200 OK\r\n\r\n");
  EXPECT_EQ(fetchedBody, "process=7");
  EXPECT_NE(requestText.find("Authorization: Basic abc=\r\n"), std::string::npos);
}

TEST(SendRequest, SilentServerIsNotAFailure) {
  ScriptedServer server("", 3000);
  CHttpRequest http;
  HttpResult r;
  auto start = Clock::now();
  ASSERT_EQ(http.SendRequest(server.url("/").c_str(), nullptr, nullptr, 0, &r, ""), 0);
  auto elapsed = Clock::now() - start;
  EXPECT_EQ(r.header, "");
  EXPECT_EQ(r.body, "");
  // Header and body each wait one receive timeout (1 s for this URL); generous bounds.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::milliseconds(2900));
}

TEST(SendRequest, EndlessHeaderIsBounded) {
  std::string flood(kMaxHeaderBytes + 5000, 'h');
  ScriptedServer server(flood);
  CHttpRequest http;
  HttpResult r;
  ASSERT_EQ(http.SendRequest(server.url("/").c_str(), nullptr, nullptr, 0, &r, ""), 0);
  EXPECT_EQ(r.header.size(), kMaxHeaderBytes);
  EXPECT_EQ(r.header + r.body, flood);
}

TEST(SendRequest, FailuresAreReportedAsOneWithoutTouchingTheResult) {
  ScriptedServer server("HTTP/1.1 200 OK\r\n\r\n");
  // A port that nobody listens on: take one from a listener and close it.
  platform::SocketHandle l = platform::createTcpListener(0x7F000001, 0, 1);
  uint16_t closedPort = platform::boundPort(l).value_or(1);
  platform::closeSocket(l);

  const std::string cases[] = {
      "https://127.0.0.1:" + std::to_string(server.port()) + "/",
      "ftp://127.0.0.1:" + std::to_string(server.port()) + "/",
      "http://127.0.0.1:" + std::to_string(closedPort) + "/",
      "http://127.0.0.1:99999/",
      "http://127.0.0.1:/",
      "http:///vb.htm",
      "http://127.0.0.1:" + std::to_string(server.port()) + "/a\r\nX-Injected: 1",
  };
  for (const std::string& url : cases) {
    CHttpRequest http;
    HttpResult r;
    r.header = "untouched";
    auto start = Clock::now();
    EXPECT_EQ(http.SendRequest(url.c_str(), nullptr, nullptr, 0, &r, ""), 1) << url;
    EXPECT_EQ(r.header, "untouched") << url;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << url << " should fail at once";
    std::string h, b, q;
    EXPECT_EQ(FetchUrl(http, url, "", h, b, q), 0) << url;
  }
  EXPECT_EQ(server.connections(), 0) << "refused URLs must not reach the server";

  CHttpRequest http;
  EXPECT_EQ(http.SendRequest(nullptr, nullptr, nullptr, 0, nullptr, ""), 1);
  EXPECT_EQ(http.SendRequest(server.url("/").c_str(), nullptr, nullptr, 0, nullptr, ""), 1);
}

TEST(SendRequest, OneObjectServesRequestsOneAfterTheOther) {
  ScriptedServer server("HTTP/1.1 200 OK\r\n\r\nx");
  CHttpRequest http;
  for (int i = 0; i < 3; ++i) {
    HttpResult r;
    ASSERT_EQ(http.SendRequest(server.url("/n" + std::to_string(i)).c_str(), nullptr, nullptr, 0, &r, "t"), 0);
    EXPECT_TRUE(r.requestText.starts_with("GET /n" + std::to_string(i) + " "));
  }
  EXPECT_EQ(server.connections(), 3) << "one connection per request";
}

}  // namespace
}  // namespace telvane
