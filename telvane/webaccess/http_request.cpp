/*
 * Sends one HTTP/1.1 request per call and returns the raw answer. SendRequest takes the URL apart
 * with splitUrl and builds the whole request text before it opens a socket. It then connects with
 * a bounded non-blocking wait, switches to blocking mode with timeouts from requestTimeoutMs and
 * sends the text. It reads the header one byte at a time and the body in pieces. FetchUrl wraps a
 * plain GET, turns the 0/1 status around and cuts the body at its first zero byte.
 */
#include "telvane/webaccess/http_request.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/name_resolution.h"
#include "platform/tcp_socket.h"

namespace telvane {

namespace {

// Looks for bytes below 0x20 and DEL. A CR or LF in the path or token would end its header line
// early and start another.
bool hasControlCharacters(std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// Reads up to the empty line, one byte per receive so that nothing of the body is consumed.
std::string readHeader(platform::SocketHandle s) {
  std::string header;
  size_t lineLength = 0;
  uint8_t byte = 0;
  while (header.size() < kMaxHeaderBytes) {
    if (platform::receiveSome(s, std::span<uint8_t>(&byte, 1)) != 1) break;
    header.push_back(static_cast<char>(byte));
    if (byte == '\n') {
      // lineLength counts the current line's bytes other than CR, so a line feed after either
      // "\r\n" or a bare "\n" ends the header. A failed or zero-byte receive also ends it, leaving
      // a partial header.
      if (lineLength == 0) break;
      lineLength = 0;
    } else if (byte != '\r') {
      ++lineLength;
    }
  }
  return header;
}

std::string readBody(platform::SocketHandle s) {
  std::string body;
  std::vector<uint8_t> piece(2047);
  while (body.size() < kMaxBodyBytes) {
    // Never asks for more than the remaining allowance, so the body stops exactly at
    // kMaxBodyBytes.
    size_t room = std::min(piece.size(), kMaxBodyBytes - body.size());
    long n = platform::receiveSome(s, std::span<uint8_t>(piece.data(), room));
    if (n <= 0) break;
    body.append(reinterpret_cast<const char*>(piece.data()), static_cast<size_t>(n));
  }
  return body;
}

}  // namespace

std::optional<std::string> buildRequestText(const UrlParts& url, const char* extraHeader, const char* body,
                                            long bodyLength, const char* token) {
  std::string_view tokenText = token ? token : "";
  if (hasControlCharacters(url.path) || hasControlCharacters(tokenText)) return std::nullopt;

  // The length announced is the length actually sent: a body shorter than its stated length
  // (it stops at its first zero byte) must not leave the device waiting for bytes that never come.
  std::string_view bodyText;
  // For example, body "a\0b" with bodyLength 3 sends one byte and announces Content-Length: 1.
  if (body && bodyLength > 0) bodyText = std::string_view(body, ::strnlen(body, static_cast<size_t>(bodyLength)));

  std::string text;
  text += body ? "POST " : "GET ";
  text += url.path;
  text += " HTTP/1.1\r\n";
  text += "Accept: */*\r\n";
  text += "Accept-Language: en-us\r\n";
  text += "Accept-Encoding: gzip, default\r\n";
  text += "User-Agent: http client\r\n";
  text += "Authorization: Basic ";
  text += tokenText;
  text += "\r\n";
  if (!bodyText.empty()) text += "Content-Length: " + std::to_string(bodyText.size()) + "\r\n";
  text += "Host: ";
  text += url.host;
  text += "\r\n";
  if (extraHeader && *extraHeader) text += extraHeader;
  text += "\r\n";
  text += bodyText;
  // One byte is kept for the terminating zero, so at most 4095 characters pass.
  if (text.size() + 1 > kRequestBufferSize) return std::nullopt;
  return text;
}

int CHttpRequest::SendRequest(const char* url, const char* extraHeader, const char* body, long bodyLength,
                              HttpResult* result, const char* token) {
  if (!url || !result) return 1;
  std::string_view urlText(url);
  UrlParts parts = splitUrl(urlText);
  // splitUrl upper-cases the scheme, so "http" passes as well as "HTTP". A port that could not be
  // parsed is nullopt and fails here.
  if (parts.scheme != "HTTP" || !parts.port) return 1;
  // Built before any traffic: a request that cannot be sent safely costs no connection.
  auto request = buildRequestText(parts, extraHeader, body, bodyLength, token);
  if (!request) return 1;

  platform::SocketGuard socket(platform::createTcpSocket());
  if (socket.get() == platform::kInvalidSocket) return 1;
  int timeoutMs = requestTimeoutMs(urlText);

  auto address = platform::resolveIpv4(parts.host);
  if (!address) return 1;
  if (platform::connectNonBlocking(socket.get(), {*address, *parts.port}, kConnectWaitMs) !=
      platform::ConnectStatus::Connected)
    return 1;
  // The connect has its own 4 s wait. Only after connecting is the socket made blocking and given
  // the URL's timeout, for example 60000 ms for vb.htm?sdformat=1 and 1000 ms for most URLs.
  if (!platform::setNonBlocking(socket.get(), false) || !platform::setSendTimeout(socket.get(), timeoutMs) ||
      !platform::setReceiveTimeout(socket.get(), timeoutMs))
    return 1;

  if (!platform::sendAll(socket.get(),
                         std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(request->data()), request->size())))
    return 1;

  std::string header = readHeader(socket.get());
  std::string responseBody = readBody(socket.get());

  result->requestText = std::move(*request);
  result->header = std::move(header);
  result->bodyLength = responseBody.size();
  result->body = std::move(responseBody);
  return 0;
}

int FetchUrl(CHttpRequest& request, const std::string& url, const std::string& token, std::string& header,
             std::string& body, std::string& requestText) {
  HttpResult result;
  if (request.SendRequest(url.c_str(), nullptr, nullptr, 0, &result, token.c_str()) != 0) return 0;
  header = std::move(result.header);
  // c_str stops at the first zero byte, so a body holding zero bytes is cut there.
  body = std::string(result.body.c_str());
  requestText = std::move(result.requestText);
  return 1;
}

}  // namespace telvane
