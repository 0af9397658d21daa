#pragma once
// Requests of a logged-in device session (device, media and PTZ services) and the readers of
// their answers. Pure text in and out, so that each can be checked against captured answers.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/miravon/device_queries.h"

namespace miravon {

// The services a session talks to; each has its own namespace and SOAP action prefix.
enum class Service { Device, Media, Ptz };

std::string serviceNamespace(Service service);
// The SOAP action of an operation of a service.
std::string serviceAction(Service service, std::string_view operation);

// A SOAP 1.2 request <prefix:{operation}>{inner}</...>, dated `created` when credentials are
// given (the device's clock, not ours: see deviceClockNow).
std::string buildServiceRequest(Service service, std::string_view operation,
                                const std::optional<Credentials>& credentials, std::string_view created,
                                std::string_view bodyInnerXml = {});

// "YYYY-MM-DDThh:mm:ssZ" for a UTC second count.
std::string createdText(std::time_t utcSeconds);
// A UsernameToken's Created ("YYYY-MM-DDThh:mm:ss[.fff](Z|+hh:mm)") as UTC seconds.
std::optional<std::time_t> parseCreated(std::string_view text);
// Our clock moved by the device's offset.
std::time_t deviceClockNow(int64_t offsetSeconds);

// True when the answer is a non-fault SOAP answer whose body element has the local name.
bool isAnswer(std::string_view text, std::string_view responseName);
// The fault's subcode values and reason, for logs and for telling refused credentials apart;
// empty when the text is no fault.
struct FaultInfo {
  std::string subcodes;  // "ter:NotAuthorized ..." (innermost last)
  std::string reason;
};
std::optional<FaultInfo> parseFault(std::string_view text);
// A fault that says the credentials were refused.
bool isAuthorizationFault(std::string_view text);

// The device's UTC clock from GetSystemDateAndTimeResponse (UTCDateTime); nullopt when absent.
std::optional<std::time_t> parseSystemDateAndTime(std::string_view text);

struct DeviceInformation {
  std::string manufacturer, model, firmwareVersion, serialNumber, hardwareId;
};
std::optional<DeviceInformation> parseDeviceInformation(std::string_view text);

// Where the media and PTZ services live, from GetCapabilities (Media/PTZ XAddr) or GetServices
// (by namespace). Empty when the device did not tell.
struct ServiceAddresses {
  std::string media;
  std::string ptz;
};
std::optional<ServiceAddresses> parseCapabilities(std::string_view text);
std::optional<ServiceAddresses> parseServices(std::string_view text);

struct NetworkProtocol {
  std::string name;  // HTTP, HTTPS, RTSP
  bool enabled = false;
  std::vector<int> ports;
};
std::optional<std::vector<NetworkProtocol>> parseNetworkProtocols(std::string_view text);

// RebootNeeded of SetNetworkInterfacesResponse; nullopt for a fault or another answer.
std::optional<bool> parseRebootNeeded(std::string_view text);

// The scopes of GetScopesResponse as one white-space separated list (as WS-Discovery gives them).
std::optional<std::string> parseScopes(std::string_view text);

// The tokens of GetProfilesResponse's profiles, in order.
std::optional<std::vector<std::string>> parseProfileTokens(std::string_view text);

// 255.255.255.0 -> 24; nullopt for a mask whose ones are not contiguous.
std::optional<int> prefixLengthFromMask(uint32_t mask);

// Bodies (inner XML of the operation element).
// address/prefix for a manual address; dhcp true sends DHCP without an address.
std::string setNetworkInterfacesBody(std::string_view token, bool dhcp, uint32_t address, int prefixLength);
std::string setNetworkDefaultGatewayBody(uint32_t gateway);
std::string setDnsBody(uint32_t dns);
std::string setNetworkProtocolsBody(std::string_view name, int port);
// Pan, tilt and zoom speeds in -1..1.
std::string continuousMoveBody(std::string_view profileToken, double pan, double tilt, double zoom);
std::string stopBody(std::string_view profileToken);

}  // namespace miravon
