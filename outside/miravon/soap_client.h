#pragma once
// One SOAP exchange over HTTP(S) with libcurl, synchronous. When the device answers 401, the
// request is repeated with HTTP digest authentication (some devices guard the SOAP service with
// it instead of, or on top of, the UsernameToken).
#include <string>
#include <string_view>

#include "outside/miravon/device_queries.h"

namespace miravon {

struct SoapReply {
  bool delivered = false;  // an HTTP answer came back (any status)
  long httpStatus = 0;
  std::string body;
  std::string error;  // transport error text when not delivered
};

struct SoapCallOptions {
  int timeoutMs = 5000;                     // the whole exchange, connection included
  const Credentials* httpDigest = nullptr;  // answers a 401 challenge with these
};

SoapReply postSoap(const std::string& url, std::string_view action, const std::string& body,
                   const SoapCallOptions& options);

}  // namespace miravon
