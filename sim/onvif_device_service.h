#pragma once
// The ONVIF device service of one simulated device: SOAP request in, SOAP answer out, with the
// WS-UsernameToken check. No sockets here, so tests can drive it directly.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "sim/sim_device.h"

namespace sim {

struct OnvifAnswer {
  int httpStatus = 200;
  std::string body;
  std::string operation;  // local name of the request's body element, "" if unreadable
  std::string auth;       // "none", "ok" or "bad"
  // Runs once the answer has been sent: a reboot takes the new settings only then, so that the
  // answer still leaves from the old address.
  std::function<void()> afterReply;
};

// Window within which a UsernameToken's Created must lie around the device's clock.
inline constexpr int64_t kTokenClockWindowSeconds = 300;

// Reads only: `serviceUrl` is the device service address the device reports (XAddr). Changes
// are answered as not supported here, since they need the fleet.
OnvifAnswer answerDeviceRequest(const SimDevice& device, std::string_view request, const std::string& serviceUrl);
// Reads and changes of device `index` of the live fleet. The changes need a valid
// UsernameToken whatever `onvif_auth` says. Gateway and DNS change at once; the interface is
// held until SystemReboot (SetNetworkInterfaces answers RebootNeeded), and new ports with it
// when an interface change waits, else they change once the answer is out (afterReply). The
// reboot's afterReply moves the device. PTZ moves are recorded in the device's ptzMotion and as
// "event onvif-ptz" lines.
OnvifAnswer answerDeviceRequest(Fleet& fleet, size_t index, std::string_view request, const std::string& serviceUrl);

// "urn:uuid:..." that stays the same for a device across runs (derived from its MAC).
std::string onvifEndpointReference(const SimDevice& device);
// The device service URL of a device: http://IP:PORT/onvif/device_service.
std::string onvifServiceUrl(const SimDevice& device);

// A ProbeMatches answer for `device` to the Probe with `relatesTo` as its MessageID.
std::string buildProbeMatches(const SimDevice& device, std::string_view relatesTo);
// True when the Probe asks for types this device offers (or for no type at all). Sets the
// Probe's MessageID.
bool probeWantsDevice(std::string_view probe, std::string& messageId);

}  // namespace sim
