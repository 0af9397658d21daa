/*
 * Parses the text of ONVIF discovery answers: service URLs, whitespace-separated lists,
 * percent-encoded scope names, prefix lengths and MAC addresses. chooseServiceUrl splits an XAddrs
 * list, parses each entry with parseServiceUrl and picks one. nameFromScopes uses the same
 * splitting and decodes the name scope. Failure gives nullopt or an empty string rather than an
 * exception.
 */
#include "outside/miravon/onvif_text.h"

#include <cctype>
#include <charconv>

#include "platform/ipv4.h"

namespace miravon {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<ServiceUrl> parseServiceUrl(std::string_view text) {
  ServiceUrl u;
  u.url = std::string(text);
  size_t sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  u.scheme = lower(text.substr(0, sep));
  if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    u.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
    }
  } else {
    // Without brackets, the last colon splits off the port; when there is no colon, substr to npos
    // keeps the whole authority as the host.
    size_t colon = authority.rfind(':');
    u.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (u.host.empty()) return std::nullopt;
  u.port = u.scheme == "https" ? 443 : 80;
  if (!portText.empty()) {
    int p = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), p);
    if (ec != std::errc() || end != portText.data() + portText.size() || p < 1 || p > 65535) return std::nullopt;
    u.port = p;
  }
  u.ipv4 = platform::parseIpv4(u.host);
  return u;
}

std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

// Prefers an http URL whose IPv4 host is the address that answered, then the first http URL with
// any IPv4 host, then the first usable URL of any kind. It returns nullopt when no entry survives.
std::optional<ServiceUrl> chooseServiceUrl(std::string_view xaddrs, uint32_t answeringAddress) {
  std::optional<ServiceUrl> onAnswering, onIpv4, any;
  for (const std::string& item : splitList(xaddrs)) {
    auto u = parseServiceUrl(item);
    // An address on this host is never a device of the network, whoever claims it.
    if (!u || (u->ipv4 && (*u->ipv4 >> 24 == 127 || *u->ipv4 >> 24 == 0)) || lower(u->host) == "localhost" ||
        u->host == "::1")
      continue;
    bool http = u->scheme == "http";
    if (http && u->ipv4 && *u->ipv4 == answeringAddress && !onAnswering) onAnswering = u;
    if (http && u->ipv4 && !onIpv4) onIpv4 = u;
    if (!any) any = u;
  }
  if (onAnswering) return onAnswering;
  if (onIpv4) return onIpv4;
  return any;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' not followed by two hex digits is kept as it is, so "%4" stays while "%2F" becomes
    // '/'.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string nameFromScopes(std::string_view scopes) {
  static constexpr std::string_view kPrefix = "onvif://www.onvif.org/name/";
  // The prefix is compared case-insensitively and the first matching scope wins; no match gives an
  // empty name.
  for (const std::string& scope : splitList(scopes)) {
    if (scope.size() >= kPrefix.size() && lower(std::string_view(scope).substr(0, kPrefix.size())) == kPrefix)
      return percentDecode(std::string_view(scope).substr(kPrefix.size()));
  }
  return {};
}

std::optional<uint32_t> maskFromPrefixLength(int prefixLength) {
  if (prefixLength < 0 || prefixLength > 32) return std::nullopt;
  if (prefixLength == 0) return 0u;
  // The shift is done in 64 bits and cut to 32: a prefix length of 24 gives 0xFFFFFF00.
  return static_cast<uint32_t>(0xFFFFFFFFull << (32 - prefixLength));
}

// The separators ':', '-' and '.' are dropped and the digits upper-cased, so 00:1a:2b:3c:4d:5e
// becomes 001A2B3C4D5E. Any other character, or a digit count other than 12, gives an empty
// string.
std::string compactMac(std::string_view text) {
  std::string hex;
  for (char c : text) {
    if (c == ':' || c == '-' || c == '.') continue;
    if (hexValue(c) < 0) return {};
    hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return hex.size() == 12 ? hex : std::string();
}

}  // namespace miravon
