/*
 * Decides which discovery answers become listed devices: take drops answers that do not relate to
 * this search's Probe or that come from this host, stops once the limit is reached, picks the
 * device's address and service URL, and drops repeats keyed by endpoint and address.
 */
#include "outside/miravon/answer_filter.h"

#include <cctype>

#include "platform/ipv4.h"

namespace miravon {

bool isThisHostAddress(uint32_t address) {
  uint32_t first = address >> 24;
  return first == 127 || first == 0;
}

bool CAnswerFilter::relatesToProbe(std::string_view relatesTo) const {
  // Message identifiers are URIs whose UUID part devices may write in either case.
  if (relatesTo.size() != probeMessageId_.size() || relatesTo.empty()) return false;
  for (size_t i = 0; i < relatesTo.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(relatesTo[i])) !=
        std::tolower(static_cast<unsigned char>(probeMessageId_[i])))
      return false;
  return true;
}

std::optional<FoundDevice> CAnswerFilter::take(const ProbeMatch& match, uint32_t answeringAddress) {
  if (!relatesToProbe(match.relatesTo) || isThisHostAddress(answeringAddress)) return std::nullopt;
  if (full()) return std::nullopt;
  std::optional<ServiceUrl> service = chooseServiceUrl(match.xaddrs, answeringAddress);
  FoundDevice found;
  found.address = service && service->ipv4 ? *service->ipv4 : answeringAddress;
  // Without a usable XAddr, the answering address with port 80 and the usual device service path
  // is used.
  found.url = service ? service->url : "http://" + platform::formatIpv4(answeringAddress) + "/onvif/device_service";
  found.port = service ? service->port : 80;
  // A device that names no endpoint is known by its service address instead.
  std::string key = (!match.endpoint.empty() ? match.endpoint : found.url) + " " + platform::formatIpv4(found.address);
  if (!seen_.insert(std::move(key)).second) return std::nullopt;
  found.match = match;
  return found;
}

}  // namespace miravon
