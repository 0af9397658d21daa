#include "telvane/webaccess/url_parts.h"

#include <cctype>

namespace telvane {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool isHostChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '.' || c == ':';
}

std::optional<uint16_t> parsePort(std::string_view text) {
  // At most five digits keep the value within uint32_t. 0 and values above 65535, such as 65536,
  // give nullopt.
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

UrlParts splitUrl(std::string_view url) {
  UrlParts parts;
  std::string_view rest = url;
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) {
    parts.scheme = "HTTP";
  } else {
    parts.scheme = upper(url.substr(0, std::min(colon, kUrlSchemeLimit)));
    rest = url.substr(colon + 1);
    if (rest.starts_with("//")) rest.remove_prefix(2);
  }

  size_t run = 0;
  while (run < rest.size() && isHostChar(rest[run])) ++run;
  // The host run ends at the first character that is not a letter, digit, '-', '.' or ':', usually
  // the path's '/'. A run beyond 2047 characters is cut, and the excess is lost because the path
  // starts after the whole run.
  std::string_view hostRun = rest.substr(0, std::min(run, kUrlHostLimit));
  std::string_view pathText = rest.substr(run);

  size_t portColon = hostRun.find(':');
  if (portColon == std::string_view::npos) {
    parts.port = kDefaultHttpPort;
  } else {
    parts.port = parsePort(hostRun.substr(portColon + 1));
    hostRun = hostRun.substr(0, portColon);
  }
  parts.host = upper(hostRun);

  parts.path = std::string(pathText.substr(0, std::min(pathText.size(), kUrlPathLimit)));
  if (parts.path.empty()) parts.path = "/";
  return parts;
}

int requestTimeoutMs(std::string_view url) {
  // Checked before "vb.htm?sd", which it contains, so a format request gets 60000 ms rather than
  // 20000.
  if (url.find("vb.htm?sdformat=1") != std::string_view::npos) return 60000;
  if (url.find("timefrequency=-1") != std::string_view::npos) return 20000;
  if (url.find("vb.htm?sd") != std::string_view::npos) return 20000;
  return 1000;
}

}  // namespace telvane
