/*
 * Finds the RTSP address of a device's live stream through a chain of SOAP calls, each made by
 * Caller::ask. The device clock is read first, without a token, to learn how far it differs from
 * local time, and every later UsernameToken is dated by that offset. A failed clock or capability
 * call is passed over. A failed profile or stream-address call ends the search, with its reason in
 * error.
 */
#include "outside/miravon/media_locator.h"

#include <ctime>

#include "outside/miravon/session_requests.h"
#include "outside/miravon/soap_client.h"
#include "outside/miravon/stream_requests.h"

namespace miravon {

namespace {

// Holds references to the caller's credentials and error string, so it must not outlive them; each
// failed ask overwrites error.
struct Caller {
  const Credentials& credentials;
  int timeoutMs;
  int64_t clockOffset = 0;
  std::string& error;

  std::optional<std::string> ask(Service service, const std::string& url, std::string_view operation,
                                 std::string_view inner, bool withToken = true) {
    std::optional<Credentials> token;
    if (withToken) token = credentials;
    const std::string request =
        buildServiceRequest(service, operation, token, createdText(deviceClockNow(clockOffset)), inner);
    SoapCallOptions options;
    options.timeoutMs = timeoutMs;
    options.httpDigest = &credentials;
    SoapReply reply = postSoap(url, serviceAction(service, operation), request, options);
    if (!reply.delivered) {
      error = std::string(operation) + ": " + reply.error;
      return std::nullopt;
    }
    // A delivered body that is not the expected Response element counts as a failure; a SOAP fault
    // puts its subcodes and reason into error.
    if (!isAnswer(reply.body, std::string(operation) + "Response")) {
      auto fault = parseFault(reply.body);
      error = std::string(operation) + ": " + (fault ? fault->subcodes + " " + fault->reason : "unexpected answer");
      return std::nullopt;
    }
    return reply.body;
  }
};

}  // namespace

std::optional<StreamLocation> locateStream(const std::string& deviceUrl, const Credentials& credentials,
                                           int profileIndex, int timeoutMs, std::string& error) {
  Caller caller{credentials, timeoutMs, 0, error};
  if (auto clock = caller.ask(Service::Device, deviceUrl, "GetSystemDateAndTime", {}, false))
    if (auto deviceTime = parseSystemDateAndTime(*clock))
      caller.clockOffset = static_cast<int64_t>(*deviceTime) - static_cast<int64_t>(std::time(nullptr));
  std::string mediaUrl = deviceUrl;
  if (auto answer = caller.ask(Service::Device, deviceUrl, "GetCapabilities", "<tds:Category>Media</tds:Category>"))
    if (auto where = parseCapabilities(*answer); where && !where->media.empty()) mediaUrl = where->media;
  auto profiles = caller.ask(Service::Media, mediaUrl, "GetProfiles", {});
  if (!profiles) return std::nullopt;
  auto tokens = parseProfileTokens(*profiles);
  if (!tokens || tokens->empty()) {
    error = "GetProfiles: no media profile";
    return std::nullopt;
  }
  const size_t chosen =
      profileIndex >= 0 && static_cast<size_t>(profileIndex) < tokens->size() ? static_cast<size_t>(profileIndex) : 0;
  const std::string& token = (*tokens)[chosen];
  auto answer = caller.ask(Service::Media, mediaUrl, "GetStreamUri", getStreamUriBody(token));
  if (!answer) return std::nullopt;
  auto uri = parseStreamUri(*answer);
  if (!uri) {
    error = "GetStreamUri: no address";
    return std::nullopt;
  }
  return StreamLocation{*uri, token};
}

}  // namespace miravon
