#pragma once
// Which ProbeMatches a search takes. Anyone on the link can answer a Probe, so only answers that
// relate to this search's Probe count, nothing on this host is ever listed or queried, and one
// search takes a bounded number of devices however many answers arrive.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "outside/miravon/onvif_text.h"
#include "outside/miravon/probe_message.h"

namespace miravon {

// 127.0.0.0/8 and 0.0.0.0/8: a connection to either reaches this host itself.
bool isThisHostAddress(uint32_t address);

struct FoundDevice {
  ProbeMatch match;
  uint32_t address = 0;  // the device's IPv4 address as listed
  std::string url;       // its device service, where its settings are asked
  int port = 0;
};

class CAnswerFilter {
 public:
  CAnswerFilter(std::string probeMessageId, size_t maxDevices)
      : probeMessageId_(std::move(probeMessageId)), maxDevices_(maxDevices) {}

  // The device a ProbeMatch names, or nullopt when the answer does not relate to our Probe, comes
  // from or points only at this host, repeats a device already taken, or the search is full.
  std::optional<FoundDevice> take(const ProbeMatch& match, uint32_t answeringAddress);

  size_t taken() const { return seen_.size(); }
  bool full() const { return seen_.size() >= maxDevices_; }

 private:
  bool relatesToProbe(std::string_view relatesTo) const;

  std::string probeMessageId_;
  size_t maxDevices_;
  // A device is its endpoint reference at its address: an answer that reuses a known endpoint from
  // elsewhere neither replaces the device nor keeps its real answer out.
  std::set<std::string> seen_;
};

}  // namespace miravon
