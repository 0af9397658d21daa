#pragma once
// The program's own minimal HTTP/1.1 client for a device's web interface: one request with Basic
// authorization per connection, the raw header and body back as text. Redirects, chunked or
// compressed bodies and the response's length fields are deliberately not interpreted: the header
// ends at the first empty line, the body when the device closes or goes quiet for one timeout.
#include <cstddef>
#include <optional>
#include <string>

#include "telvane/webaccess/url_parts.h"

namespace telvane {

inline constexpr int kConnectWaitMs = 4000;
inline constexpr size_t kRequestBufferSize = 4096;  // terminating zero included
// A device that never stops talking must not exhaust memory or hold the caller forever.
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
// The whole answer, header and body, is read within this many receive timeouts of the request
// being sent, however the device paces its bytes: a silent device costs two timeouts (header and
// body), a dripping one no more than this.
inline constexpr int kResponseDeadlineTimeouts = 3;
constexpr int responseDeadlineMs(int timeoutMs) { return kResponseDeadlineTimeouts * timeoutMs; }

struct HttpResult {
  std::string requestText;  // the request as sent
  std::string header;       // every byte up to and including the line feed of the empty line
  std::string body;         // every byte after the header (may hold zero bytes)
  size_t bodyLength = 0;
};

// The request text for a taken-apart URL, or nullopt when it cannot be sent safely: it would not
// fit the request buffer, or the path or token holds control characters that would end the line
// early. A non-null body makes the request a POST.
std::optional<std::string> buildRequestText(const UrlParts& url, const char* extraHeader, const char* body,
                                            long bodyLength, const char* token);

class CHttpRequest {
 public:
  CHttpRequest() = default;
  virtual ~CHttpRequest() = default;
  CHttpRequest(const CHttpRequest&) = delete;
  CHttpRequest& operator=(const CHttpRequest&) = delete;

  // Returns 0 on success and 1 on any failure (the result is filled only on success). A slow or
  // silent device is not a failure: header and body are then simply empty.
  virtual int SendRequest(const char* url, const char* extraHeader, const char* body, long bodyLength,
                          HttpResult* result, const char* token);
};

// One GET without extra header or body; header and body are handed back as texts, each up to its
// first zero byte. Returns 1 on success and 0 on failure, never retrying.
int FetchUrl(CHttpRequest& request, const std::string& url, const std::string& token, std::string& header,
             std::string& body, std::string& requestText);

}  // namespace telvane
