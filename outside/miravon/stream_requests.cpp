/*
 * Builds the GetStreamUri request body for an RTSP unicast stream, reads the URI out of its
 * answer, and puts a user and password into such a URI.
 */
#include "outside/miravon/stream_requests.h"

#include <cctype>
#include <cstdio>

#include "outside/miravon/soap_xml.h"

namespace miravon {

namespace {

// Keeps unreserved characters and writes every other byte as %XX in upper-case hex, so "p@ss"
// becomes "p%40ss"; esc fits the three characters and the terminator.
std::string percentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      out += esc;
    }
  }
  return out;
}

}  // namespace

std::string getStreamUriBody(std::string_view profileToken) {
  return "<trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>RTSP</tt:Protocol>"
         "</tt:Transport></trt:StreamSetup><trt:ProfileToken>" +
         xmlEscape(profileToken) + "</trt:ProfileToken>";
}

std::optional<std::string> parseStreamUri(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node content = soapBodyContent(doc);
  // A fault or any other answer gives nullopt, as does an empty Uri.
  if (!content || localName(content.name()) != "GetStreamUriResponse") return std::nullopt;
  std::string uri = trimmed(textAt(content, {"MediaUri", "Uri"}));
  if (uri.empty()) return std::nullopt;
  return uri;
}

std::string withCredentials(const std::string& uri, const std::string& user, const std::string& password) {
  const size_t scheme = uri.find("://");
  // An empty user or a URI without a scheme is returned unchanged.
  if (user.empty() || scheme == std::string::npos) return uri;
  const size_t hostStart = scheme + 3;
  const size_t pathStart = uri.find('/', hostStart);
  const size_t at = uri.find('@', hostStart);
  // An @ before the first / after the host means the URI already carries user info, so it is left
  // as it is.
  if (at != std::string::npos && (pathStart == std::string::npos || at < pathStart)) return uri;
  return uri.substr(0, hostStart) + percentEncoded(user) + ":" + percentEncoded(password) + "@" + uri.substr(hostStart);
}

}  // namespace miravon
