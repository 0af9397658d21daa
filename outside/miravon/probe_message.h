#pragma once
// WS-Discovery (2005/04) Probe for ONVIF video transmitters and the ProbeMatches that answer it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace miravon {

inline constexpr const char* kDiscoveryAddress = "239.255.255.250";
inline constexpr uint16_t kDiscoveryPort = 3702;

// A fresh "urn:uuid:..." message identifier.
std::string newMessageId();

// SOAP 1.2 Probe with Types dn:NetworkVideoTransmitter.
std::string buildProbe(std::string_view messageId);

struct ProbeMatch {
  std::string endpoint;  // EndpointReference/Address; identifies the device across answers
  std::string types;
  std::string scopes;
  std::string xaddrs;
  std::string relatesTo;
};

// Every ProbeMatch of a ProbeMatches message; empty for anything else (including a Probe).
std::vector<ProbeMatch> parseProbeMatches(std::string_view text);

}  // namespace miravon
