// The web-interface client against devices that misbehave on purpose, served from 127.0.0.1: one
// that drips its answer a byte at a time, and one whose header hides "200 OK" behind a zero byte.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/tcp_socket.h"
#include "telvane/netconfig/web_login.h"
#include "telvane/webaccess/http_request.h"

namespace telvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Answers every connection with `at once` in one send, then with `dripped` one byte per pause,
// then closes. Never talks longer than `limit` per connection, so a client that does not give up
// still ends.
class PacedServer {
 public:
  PacedServer(std::string atOnce, std::string dripped = {}, std::chrono::milliseconds pause = 200ms,
              std::chrono::milliseconds limit = 12s)
      : atOnce_(std::move(atOnce)), dripped_(std::move(dripped)), pause_(pause), limit_(limit) {
    listener_ = platform::createTcpListener(0x7F000001, 0, 8);
    port_ = platform::boundPort(listener_).value_or(0);
    platform::setNonBlocking(listener_, true);
    thread_ = std::thread([this] { run(); });
  }
  ~PacedServer() {
    stop_ = true;
    thread_.join();
    platform::closeSocket(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  uint16_t port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void run() {
    while (!stop_) {
      platform::SocketGuard c(platform::acceptConnection(listener_));
      if (c.get() == platform::kInvalidSocket) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      ++connections_;
      platform::setNonBlocking(c.get(), false);
      platform::setReceiveTimeout(c.get(), 2000);
      std::string request;
      uint8_t buffer[512];
      while (request.find("\r\n\r\n") == std::string::npos) {
        long n = platform::receiveSome(c.get(), buffer);
        if (n <= 0) break;
        request.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
      }
      auto bytes = [](const std::string& s) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      };
      if (!atOnce_.empty() && !platform::sendAll(c.get(), bytes(atOnce_))) continue;
      const auto end = Clock::now() + limit_;
      for (size_t i = 0; i < dripped_.size() && !stop_ && Clock::now() < end; ++i) {
        if (!platform::sendAll(c.get(), bytes(dripped_.substr(i, 1)))) break;  // the client gave up
        std::this_thread::sleep_for(pause_);
      }
    }
  }

  std::string atOnce_;
  std::string dripped_;
  std::chrono::milliseconds pause_;
  std::chrono::milliseconds limit_;
  platform::SocketHandle listener_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
};

TEST(HostilePeer, DrippingDeviceCannotHoldARequestPastItsDeadline) {
  // Each byte comes well within the 1 s receive timeout, so only an overall deadline ends these.
  struct Case {
    const char* name;
    std::string atOnce;
    std::string dripped;
  };
  const Case cases[] = {
      {"header dripped", "", "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(200, 'h')},
      {"body dripped", "HTTP/1.1 200 OK\r\n\r\n", std::string(200, 'b')},
  };
  const int timeoutMs = requestTimeoutMs("/vb.htm?paratest=authority");
  for (const Case& c : cases) {
    PacedServer server(c.atOnce, c.dripped);
    CHttpRequest http;
    HttpResult r;
    auto start = Clock::now();
    ASSERT_EQ(http.SendRequest(server.url("/vb.htm?paratest=authority").c_str(), nullptr, nullptr, 0, &r, ""), 0)
        << c.name << ": a slow device is not a failure";
    auto elapsed = Clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(responseDeadlineMs(timeoutMs)) + 1500ms) << c.name;
    EXPECT_GT(elapsed, std::chrono::milliseconds(responseDeadlineMs(timeoutMs)) - 500ms)
        << c.name << ": the device kept talking, so the read lasts until the deadline";
    const std::string whole = c.atOnce + c.dripped;
    EXPECT_LT(r.header.size() + r.body.size(), whole.size()) << c.name;
    EXPECT_TRUE(whole.starts_with(r.header + r.body)) << c.name << ": what arrived is kept, in order";
  }
}

TEST(HostilePeer, DrippingDeviceCostsTheLoginCheckAFewSecondsPerQuery) {
  // Its status line would take longer than the deadline to arrive.
  PacedServer server("", "HTTP/1.1 200 OK\r\n" + std::string(500, 'x'), 300ms);
  WebLoginInputs in{"admin", "admin", "127.0.0.1", std::to_string(server.port()), "IPC"};
  std::string token;
  auto start = Clock::now();
  EXPECT_EQ(VerifyWebLogin(in, token, nullptr), 0);
  const int perQueryMs = responseDeadlineMs(requestTimeoutMs("/vb.htm?paratest=authority"));
  EXPECT_EQ(server.connections(), 3);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3 * perQueryMs) + 3s);
}

TEST(HostilePeer, HeaderIsTextUpToItsFirstZeroByte) {
  struct Case {
    const char* name;
    std::string header;
    const char* fetched;  // the header as FetchUrl hands it back
    int accepted;         // the login check's verdict
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"zero before the status", "HTTP/1.1 401 Unauthorized\0 200 OK\r\n\r\n"s, "HTTP/1.1 401 Unauthorized", 0},
      {"zero at the start", "\0HTTP/1.1 200 OK\r\n\r\n"s, "", 0},
      {"zero after the status", "HTTP/1.1 200 OK\r\nX: \0y\r\n\r\n"s, "HTTP/1.1 200 OK\r\nX: ", 1},
      {"no zero", "HTTP/1.1 200 OK\r\n\r\n"s, "HTTP/1.1 200 OK\r\n\r\n", 1},
  };
  for (const Case& c : cases) {
    PacedServer server(c.header + "body");
    CHttpRequest http;
    std::string header, body, requestText;
    ASSERT_EQ(FetchUrl(http, server.url("/"), "", header, body, requestText), 1) << c.name;
    EXPECT_EQ(header, c.fetched) << c.name;
    EXPECT_EQ(body, "body") << c.name;

    WebLoginInputs in{"admin", "admin", "127.0.0.1", std::to_string(server.port()), "IPC"};
    std::string token;
    EXPECT_EQ(VerifyWebLogin(in, token, nullptr), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace telvane
