#pragma once
// Small texts of ONVIF discovery: service addresses, scopes, masks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace miravon {

struct ServiceUrl {
  std::string url;               // as the device gave it
  std::string scheme;            // "http" or "https", lower case
  std::string host;              // without brackets
  std::optional<uint32_t> ipv4;  // host as an IPv4 address, when it is one
  int port = 0;                  // given or the scheme's default
};

// nullopt unless the text is an http(s) URL with a host and a valid port.
std::optional<ServiceUrl> parseServiceUrl(std::string_view text);

// Splits a WS-Discovery list (white-space separated).
std::vector<std::string> splitList(std::string_view text);

// Picks the device service among XAddrs: an http URL on the answering address first, then any
// http URL on an IPv4 address, then any http(s) URL. URLs that name this host (loopback, 0.0.0.0,
// "localhost") are never chosen.
std::optional<ServiceUrl> chooseServiceUrl(std::string_view xaddrs, uint32_t answeringAddress);

// "%41b" -> "Ab"; a malformed escape is kept as it is.
std::string percentDecode(std::string_view text);

// The device name from a scope list: the first onvif://www.onvif.org/name/... scope, decoded.
std::string nameFromScopes(std::string_view scopes);

// 24 -> 0xFFFFFF00; nullopt outside 0..32.
std::optional<uint32_t> maskFromPrefixLength(int prefixLength);

// "28:57:be:65:7d:d5" or "2857be657dd5" -> "2857BE657DD5"; empty for anything else.
std::string compactMac(std::string_view text);

}  // namespace miravon
