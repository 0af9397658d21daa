// The web login check's decisions, with a recording client in place of the network (the same
// check against simulated devices runs in the network test bed).
#include "telvane/netconfig/web_login.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telvane/webaccess/http_request.h"

namespace telvane {
namespace {

// Stands in for the network. Each SendRequest call takes the scripted header at its own call index
// and records the URL and token it was given. It also checks that the login check never sends an
// extra header or a body.
class RecordingClient : public CHttpRequest {
 public:
  explicit RecordingClient(std::vector<std::string> headers) : headers_(std::move(headers)) {}
  int SendRequest(const char* url, const char* extraHeader, const char* body, long bodyLength, HttpResult* result,
                  const char* token) override {
    urls.push_back(url);
    // A null token is recorded as "(null)", because building a std::string from a null pointer is
    // undefined.
    tokens.push_back(token ? token : "(null)");
    EXPECT_EQ(extraHeader, nullptr);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(bodyLength, 0);
    // Zero-based index of this call. The first request reads headers_[0], the second headers_[1],
    // and so on.
    size_t i = urls.size() - 1;
    // Running past the script, or meeting the word "fail", returns 1 and leaves result unfilled.
    // This plays a device that cannot be reached; the tests expect the check to go on to the next
    // query after such a call.
    if (i >= headers_.size() || headers_[i] == "fail") return 1;
    result->header = headers_[i];
    result->body = "ignored";
    result->bodyLength = 7;
    return 0;
  }
  std::vector<std::string> urls;
  std::vector<std::string> tokens;

 private:
  std::vector<std::string> headers_;
};

WebLoginInputs inputs(const std::string& password = "admin", const std::string& model = "IPC-1") {
  WebLoginInputs in;
  in.user = "admin";
  in.password = password;
  in.currentAddress = "10.1.0.10";
  in.listedHttpPort = "8080";
  in.model = model;
  return in;
}

TEST(VerifyWebLogin, EmptyPasswordAsksNothingAndRestoresTheAddress) {
  RecordingClient client({"HTTP/1.1 200 OK\r\n\r\n"});
  std::string token = "before";
  std::vector<std::string> restored;
  // The restore callback collects every address it is handed, so the test can check it ran exactly
  // once and with which address.
  EXPECT_EQ(VerifyWebLogin(
                inputs(""), token, [&](const std::string& a) { restored.push_back(a); }, &client),
            0);
  EXPECT_TRUE(client.urls.empty());
  EXPECT_EQ(restored, std::vector<std::string>{"10.1.0.10"});
  EXPECT_EQ(token, "before") << "the token is only formed once a password is given";
}

// An empty model still forms the token but sends no request and does not call the restore
// callback. This is the opposite of the empty-password case, where the address is restored and the
// token is left alone.
TEST(VerifyWebLogin, EmptyModelAsksNothingButUpdatesTheToken) {
  RecordingClient client({"HTTP/1.1 200 OK\r\n\r\n"});
  std::string token;
  bool restored = false;
  EXPECT_EQ(VerifyWebLogin(
                inputs("admin", ""), token, [&](const std::string&) { restored = true; }, &client),
            0);
  EXPECT_TRUE(client.urls.empty());
  EXPECT_FALSE(restored);
  EXPECT_EQ(token, "YWRtaW46YWRtaW4=");
}

TEST(VerifyWebLogin, QueriesInOrderUntilTheFirst200Ok) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    int expected;
    size_t requests;
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nServer: d\r\n\r\n";
  const std::string refused = "HTTP/1.1 401 Unauthorized\r\n\r\n";
  // In each case the expected request count is the position of the first header that begins with a
  // 200 status, plus one, or 3 when none does. For example, "second accepts" answers 404 and then
  // 200 OK: two requests, result 1.
  const Case cases[] = {
      {"first accepts", {ok}, 1, 1},
      {"second accepts", {"HTTP/1.1 404 Not Found\r\n\r\n", ok}, 1, 2},
      {"third accepts after a failed call", {"fail", refused, ok}, 1, 3},
      {"all refuse", {refused, refused, refused}, 0, 3},
      {"all unreachable", {"fail", "fail", "fail"}, 0, 3},
      {"silent device", {"", "", ""}, 0, 3},
      {"200 OK only in the body does not count", {"HTTP/1.1 302 Found\r\n\r\n", refused, refused}, 0, 3},
  };
  for (const Case& c : cases) {
    RecordingClient client(c.answers);
    std::string token;
    EXPECT_EQ(VerifyWebLogin(inputs(), token, nullptr, &client), c.expected) << c.name;
    ASSERT_EQ(client.urls.size(), c.requests) << c.name;
    // The three queries go out in this fixed order, to the current address and the listed HTTP
    // port.
    const char* expectedUrls[] = {
        "http://10.1.0.10:8080/vb.htm?paratest=authority",
        "http://10.1.0.10:8080/vb.htm?getserialnum=", "http://10.1.0.10:8080/vb.htm?getmervicsn="};
    for (size_t i = 0; i < c.requests; ++i) {
      EXPECT_EQ(client.urls[i], expectedUrls[i]) << c.name;
      EXPECT_EQ(client.tokens[i], "YWRtaW46YWRtaW4=") << c.name << ": the same token on every request";
    }
    EXPECT_EQ(token, "YWRtaW46YWRtaW4=");
  }
}

TEST(VerifyWebLogin, TokenIsTheEightBitUserColonPassword) {
  // Non-ASCII texts go out in the device code page, one byte per character here.
  setenv("TELVANE_CODEPAGE", "CP1252", 1);
  WebLoginInputs in = inputs("p\xC3\xA9");  // "pé" in UTF-8
  in.user = "vexar";
  // All three calls fail, so every query is attempted and the token on each can be compared.
  RecordingClient client({"fail", "fail", "fail"});
  std::string token;
  EXPECT_EQ(VerifyWebLogin(in, token, nullptr, &client), 0);
  EXPECT_EQ(token, "dmV4YXI6cOk=");  // "vexar:p\xE9"
  ASSERT_EQ(client.tokens.size(), 3u);
  for (const std::string& t : client.tokens) EXPECT_EQ(t, token);
}

}  // namespace
}  // namespace telvane
