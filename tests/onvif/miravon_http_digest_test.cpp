// A device that guards its SOAP service with HTTP digest authentication (RFC 7616, MD5, qop auth)
// on loopback: Miravon's session answers the 401 challenge, and only with the right password.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "outside/miravon/device_session.h"
#include "platform/ipv4.h"

namespace {

using namespace miravon;

// Hashes with MD5 through OpenSSL's EVP interface and returns lower-case hex, 32 characters for
// the 16-byte digest. Digest authentication compares its hashes in this form.
std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

// One request per connection; answers 401 with a challenge unless the digest is right.
class DigestDevice {
 public:
  // Binds to a free loopback port and reads back the port it got. The server thread starts last,
  // after listener_ and port_ are set.
  explicit DigestDevice(std::string password) : password_(std::move(password)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listener_, 16);
    socklen_t len = sizeof sa;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // run polls with a 50 ms timeout, so it sees stop_ and returns within about that time, and the
  // join does not hang.
  ~DigestDevice() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  int challenged() const { return challenged_; }
  int authorised() const { return authorised_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // A timeout here only sends the loop back to check stop_.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) continue;
      // Connections are served one at a time, and each is closed after a single answer.
      serve(c);
      ::close(c);
    }
  }

  void serve(int c) {
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t need = std::string::npos;
    // `need` stays unknown until the blank line after the head arrives, then becomes the head plus
    // the body's length. For example, a head ending at 120 with Content-Length 300 gives need =
    // 120 + 4 + 300 = 424.
    while (need == std::string::npos || data.size() < need) {
      pollfd p{c, POLLIN, 0};
      // After 2000 ms of silence, or once the peer has closed, the connection is dropped without
      // an answer.
      if (::poll(&p, 1, 2000) <= 0) return;
      ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      data.append(buffer, static_cast<size_t>(n));
      if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
        std::smatch m;
        std::string head = data.substr(0, headEnd);
        // A head without Content-Length counts as having no body.
        size_t length = std::regex_search(head, m, std::regex("Content-Length: *([0-9]+)", std::regex::icase))
                            ? std::stoul(m[1])
                            : 0;
        need = headEnd + 4 + length;
      }
    }
    const std::string head = data.substr(0, headEnd);
    const std::string body = data.substr(headEnd + 4);
    // A request without an Authorization header, or with a wrong one, gets the challenge and adds
    // to challenged_.
    if (!digestIsRight(head)) {
      ++challenged_;
      send(c, "401 Unauthorized",
           "WWW-Authenticate: Digest realm=\"onvif\", qop=\"auth\", nonce=\"5a1e7b0c\", algorithm=MD5\r\n", "");
      return;
    }
    ++authorised_;
    std::string answer;
    // The operation is chosen by a substring of the body. Any other operation gets an empty Body.
    if (body.find("GetSystemDateAndTime") != std::string::npos)
      answer =
          "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:UTCDateTime><tt:Time><tt:Hour>1</tt:Hour>"
          "<tt:Minute>2</tt:Minute><tt:Second>3</tt:Second></tt:Time><tt:Date><tt:Year>2099</tt:Year>"
          "<tt:Month>1</tt:Month><tt:Day>2</tt:Day></tt:Date></tt:UTCDateTime></tds:SystemDateAndTime>"
          "</tds:GetSystemDateAndTimeResponse>";
    else if (body.find("GetDeviceInformation") != std::string::npos)
      answer = "<tds:GetDeviceInformationResponse><tds:Model>Digest Cam</tds:Model></tds:GetDeviceInformationResponse>";
    send(
        c, "200 OK", "",
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Body>" +
            answer + "</s:Body></s:Envelope>");
  }

  bool digestIsRight(const std::string& head) const {
    std::smatch line;
    // Only the text after "Digest" on the Authorization line is parsed.
    if (!std::regex_search(head, line, std::regex("Authorization: Digest ([^\r\n]*)", std::regex::icase))) return false;
    std::map<std::string, std::string> f;
    const std::string params = line[1];
    // Matches key=value pairs. Group 3 holds a quoted value without its quotes, and group 4 holds
    // a bare value.
    std::regex pair("(\\w+)=(\"([^\"]*)\"|([^,\\s]*))");
    for (auto it = std::sregex_iterator(params.begin(), params.end(), pair); it != std::sregex_iterator(); ++it)
      f[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[4].str();
    // The username, the nonce handed out in the challenge and the qop must all match exactly.
    if (f["username"] != "admin" || f["nonce"] != "5a1e7b0c" || f["qop"] != "auth") return false;
    const std::string ha1 = md5Hex("admin:onvif:" + password_);
    const std::string ha2 = md5Hex("POST:" + f["uri"]);
    // The response is recomputed the way digest auth with qop=auth defines it:
    // MD5(HA1:nonce:nc:cnonce:auth:HA2). HA1 hashes user, realm and password, and HA2 hashes the
    // method POST and the uri. A wrong password changes HA1 and so the whole response.
    return f["response"] == md5Hex(ha1 + ":" + f["nonce"] + ":" + f["nc"] + ":" + f["cnonce"] + ":auth:" + ha2);
  }

  // The answer carries Connection: close, matching one request per connection. MSG_NOSIGNAL keeps
  // a client that has already gone from raising SIGPIPE.
  static void send(int c, const std::string& status, const std::string& headers, const std::string& body) {
    std::string r = "HTTP/1.1 " + status + "\r\n" + headers +
                    "Content-Type: application/soap+xml\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body;
    ::send(c, r.data(), r.size(), MSG_NOSIGNAL);
  }

  std::string password_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  // The server thread writes these counters while the test thread reads them.
  std::atomic<int> challenged_{0}, authorised_{0};
  std::thread thread_;
};

TEST(HttpDigest, SessionAnswersTheChallenge) {
  DigestDevice device("s3cret");
  CDeviceSession good(*platform::parseIpv4("127.0.0.1"), device.port(), Credentials{"admin", "s3cret"}, 3000);
  EXPECT_EQ(good.connect(), ConnectResult::Ok) << good.lastError();
  // Each request arrives first without HTTP authentication and is challenged.
  EXPECT_GE(device.challenged(), 2) << "each request is first sent without HTTP authentication";
  // Exactly two requests pass the digest: the clock read and the device information.
  EXPECT_EQ(device.authorised(), 2) << "clock and device information";
  // The clock was read through the digest too: 2099-01-02 01:02:03 UTC is far ahead of ours.
  EXPECT_GT(good.clockOffsetSeconds(), 100000);

  CDeviceSession bad(*platform::parseIpv4("127.0.0.1"), device.port(), Credentials{"admin", "guess"}, 3000);
  EXPECT_EQ(bad.connect(), ConnectResult::Refused) << bad.lastError();
  // The wrong password never passes the digest, so the count stays at 2.
  EXPECT_EQ(device.authorised(), 2);
}

}  // namespace
