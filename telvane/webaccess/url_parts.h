#pragma once
// How the HTTP client takes a URL apart: scheme and host upper-cased, the path kept as written.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvane {

inline constexpr size_t kUrlSchemeLimit = 19;
inline constexpr size_t kUrlHostLimit = 2047;
inline constexpr size_t kUrlPathLimit = 2047;
inline constexpr uint16_t kDefaultHttpPort = 80;

struct UrlParts {
  std::string scheme;  // upper case; "HTTP" when the URL has no ':'
  std::string host;    // upper case, without the port
  // 80 when the host run carries no ":port"; nullopt when the text after ':' is not a port number
  // (1..65535 in decimal digits), which makes the request fail rather than reach another port.
  std::optional<uint16_t> port;
  std::string path;  // case kept, query included; "/" when empty
};

UrlParts splitUrl(std::string_view url);

// Send and receive timeout of a request, chosen from texts of the URL.
int requestTimeoutMs(std::string_view url);

}  // namespace telvane
