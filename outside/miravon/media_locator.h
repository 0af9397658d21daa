#pragma once
// Finds the RTSP address of a device's live stream: the device's clock (for the UsernameToken),
// where its media service lives (GetCapabilities), its profiles (GetProfiles) and the chosen
// profile's stream address (GetStreamUri).
#include <optional>
#include <string>

#include "outside/miravon/device_queries.h"

namespace miravon {

struct StreamLocation {
  std::string uri;           // as the device gave it
  std::string profileToken;  // the profile it belongs to
};

// profileIndex: 0 the first profile; a profile the device lacks means the first. nullopt with
// the reason in `error` when any step fails.
std::optional<StreamLocation> locateStream(const std::string& deviceUrl, const Credentials& credentials,
                                           int profileIndex, int timeoutMs, std::string& error);

}  // namespace miravon
