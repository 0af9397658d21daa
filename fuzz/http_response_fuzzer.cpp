// A device's answer to the web-interface client, read by the real CHttpRequest (over a scripted
// stream, fuzz_stream_socket.cpp) and judged by the password check as telvane-cli check-login
// does it.
//
// Input: byte 0 chooses how the answer ends (close, silence, reset); byte 1 the number k (0-15)
// of piece sizes that follow it, which pace the answer like a device sending it in bits; then the
// answer itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/fuzz_stream_socket.h"
#include "telvane/netconfig/web_login.h"
#include "telvane/webaccess/http_request.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TELVANE_CODEPAGE", "CP1252", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzzstream::Script script;
  script.ending = static_cast<fuzzstream::Ending>(data[0] % 3);
  size_t pieceCount = data[1] % 16;
  if (size < 2 + pieceCount) return 0;
  script.pieces = std::span<const uint8_t>(data + 2, pieceCount);
  script.answer = std::span<const uint8_t>(data + 2 + pieceCount, size - 2 - pieceCount);
  const std::string answer(reinterpret_cast<const char*>(script.answer.data()), script.answer.size());

  // The raw read: every byte that came is kept, in order, within the limits.
  fuzzstream::setScript(script);
  telvane::CHttpRequest http;
  telvane::HttpResult result;
  if (http.SendRequest("http://10.1.1.1:80/vb.htm?paratest=authority", nullptr, nullptr, 0, &result, "YTpi") != 0)
    fail("a device's answer made the request fail");
  if (result.header.size() > telvane::kMaxHeaderBytes) fail("header longer than its limit");
  if (result.body.size() > telvane::kMaxBodyBytes) fail("body longer than its limit");
  if (result.bodyLength != result.body.size()) fail("body length differs from the body");
  if (answer.compare(0, result.header.size() + result.body.size(), result.header + result.body) != 0)
    fail("header and body are not the answer's bytes in order");
  if (result.header.size() + result.body.size() != answer.size()) fail("bytes of the answer were lost");
  const std::string& request = fuzzstream::lastRequest();
  if (request.rfind("GET /vb.htm?paratest=authority HTTP/1.1\r\n", 0) != 0 || !request.ends_with("\r\n\r\n"))
    fail("the request was not sent whole");

  // As the login check reads it: texts up to their first zero byte, then "200 OK" in the header.
  fuzzstream::setScript(script);
  std::string header, body, requestText;
  if (telvane::FetchUrl(http, "http://10.1.1.1:80/", "", header, body, requestText) != 1) fail("FetchUrl failed");
  if (header != std::string(result.header.c_str())) fail("FetchUrl's header is not the text up to its first zero");

  fuzzstream::setScript(script);
  telvane::WebLoginInputs in{"admin", "admin", "10.1.1.1", "80", "IPC"};
  std::string token;
  int accepted = telvane::VerifyWebLogin(in, token, nullptr);
  const bool ok = header.find("200 OK") != std::string::npos;
  if (accepted != (ok ? 1 : 0)) fail("the login verdict does not follow the status text");
  if (fuzzstream::connections() != (ok ? 1 : 3)) fail("the login check asked the wrong number of queries");
  return 0;
}
