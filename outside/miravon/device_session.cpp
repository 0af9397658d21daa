/*
 * Carries out the device-management exchanges behind one ONVIF login. Every public method takes
 * the session lock, clears lastError_ and talks through ask, which wraps call: call builds the
 * request with a UsernameToken timed by the clock offset that connect measures first, posts it,
 * and records any transport error, fault or bad HTTP status. ptz resolves the media and PTZ
 * addresses and profile lazily, and setNetwork moves the stored address, port and service URLs
 * along with the device. settingsFromRecord and readNetwork translate between the C record's
 * fixed-width text fields and typed values.
 */
#include "outside/miravon/device_session.h"

#include <cstring>

#include "outside/miravon/onvif_text.h"
#include "platform/ipv4.h"

namespace miravon {

namespace {

constexpr const char* kServicePath = "/onvif/device_service";

std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// Truncates to width - 1 characters and always terminates, so width must be at least 1; a
// 20-character text in a 16-byte field keeps its first 15.
void copyText(char* field, size_t width, const std::string& text) {
  size_t n = std::min(text.size(), width - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// An empty field is simply absent. A bad one sets why and bad and returns nullopt, so the caller
// checks bad after reading all such fields; when two are bad, why names the last one read.
std::optional<uint32_t> optionalAddress(const char* field, size_t width, const char* what, std::string& why,
                                        bool& bad) {
  std::string text = fieldText(field, width);
  if (text.empty()) return std::nullopt;
  auto address = platform::parseIpv4(text);
  if (!address) {
    why = std::string("bad ") + what + " \"" + text + "\"";
    bad = true;
  }
  return address;
}

// Replaces the host and port of an http(s) URL (a service that moved with its device).
std::string movedUrl(const std::string& url, uint32_t address, int port) {
  auto parsed = parseServiceUrl(url);
  if (!parsed) return url;
  size_t hostStart = url.find("://") + 3;
  size_t pathStart = url.find('/', hostStart);
  std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
  return parsed->scheme + "://" + platform::formatIpv4(address) + ":" + std::to_string(port) + path;
}

struct Velocity {
  double pan, tilt, zoom;
};

// Pan is positive to the right, tilt positive upwards, zoom positive inwards; diagonals move both
// axes at full speed v.
std::optional<Velocity> velocityOf(int32_t command, double v) {
  switch (command) {
    case QV_PTZ_UP:
      return Velocity{0, v, 0};
    case QV_PTZ_DOWN:
      return Velocity{0, -v, 0};
    case QV_PTZ_LEFT:
      return Velocity{-v, 0, 0};
    case QV_PTZ_RIGHT:
      return Velocity{v, 0, 0};
    case QV_PTZ_UP_LEFT:
      return Velocity{-v, v, 0};
    case QV_PTZ_UP_RIGHT:
      return Velocity{v, v, 0};
    case QV_PTZ_DOWN_LEFT:
      return Velocity{-v, -v, 0};
    case QV_PTZ_DOWN_RIGHT:
      return Velocity{v, -v, 0};
    case QV_PTZ_ZOOM_IN:
      return Velocity{0, 0, v};
    case QV_PTZ_ZOOM_OUT:
      return Velocity{0, 0, -v};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<NetworkSettings> settingsFromRecord(const QvDeviceRecord& r, std::string& why) {
  NetworkSettings s;
  bool bad = false;
  s.dhcp = r.dhcpEnabled != 0;
  // With DHCP the address, mask, gateway and DNS fields are not read at all.
  if (!s.dhcp) {
    auto address = platform::parseIpv4(fieldText(r.addressBlock, sizeof r.addressBlock));
    auto mask = platform::parseIpv4(fieldText(r.netmask, sizeof r.netmask));
    if (!address) {
      why = "bad address \"" + fieldText(r.addressBlock, sizeof r.addressBlock) + "\"";
      return std::nullopt;
    }
    std::optional<int> prefix = mask ? prefixLengthFromMask(*mask) : std::nullopt;
    // A mask that gives no prefix length, or a prefix of 0, is refused.
    if (!prefix || *prefix == 0) {
      why = "bad mask \"" + fieldText(r.netmask, sizeof r.netmask) + "\"";
      return std::nullopt;
    }
    s.address = *address;
    s.prefixLength = *prefix;
    // A leased configuration brings its own gateway and DNS.
    s.gateway = optionalAddress(r.gateway, sizeof r.gateway, "gateway", why, bad);
    s.dns = optionalAddress(r.dns, sizeof r.dns, "DNS", why, bad);
    if (bad) return std::nullopt;
  }
  if (r.httpPort < 0 || r.httpPort > 65535) {
    why = "bad HTTP port " + std::to_string(r.httpPort);
    return std::nullopt;
  }
  // A port of 0 leaves the device's HTTP port unchanged.
  if (r.httpPort > 0) s.httpPort = r.httpPort;
  return s;
}

// A port of 0 or below falls back to 80.
CDeviceSession::CDeviceSession(uint32_t address, int port, Credentials credentials, int timeoutMs)
    : address_(address), port_(port > 0 ? port : 80), credentials_(std::move(credentials)), timeoutMs_(timeoutMs) {
  deviceUrl_ = urlFor(address_, port_);
}

std::string CDeviceSession::urlFor(uint32_t address, int port) const {
  return "http://" + platform::formatIpv4(address) + ":" + std::to_string(port) + kServicePath;
}

SoapReply CDeviceSession::call(Service service, const std::string& url, std::string_view operation,
                               std::string_view inner, bool withToken) {
  // Without a token the request carries no credentials, but HTTP digest still gets them through
  // the options.
  std::optional<Credentials> token;
  if (withToken) token = credentials_;
  std::string request =
      buildServiceRequest(service, operation, token, createdText(deviceClockNow(clockOffset_)), inner);
  SoapCallOptions options;
  options.timeoutMs = timeoutMs_;
  options.httpDigest = &credentials_;
  // The reply is returned whatever happened; lastError_ is set only for a transport failure, a
  // SOAP fault or a status other than 200, so a 200 reply of the wrong kind is left to ask.
  SoapReply reply = postSoap(url, serviceAction(service, operation), request, options);
  if (!reply.delivered) {
    lastError_ = std::string(operation) + ": " + reply.error;
  } else if (auto fault = parseFault(reply.body)) {
    lastError_ = std::string(operation) + ": " + fault->subcodes + " " + fault->reason;
  } else if (reply.httpStatus != 200) {
    lastError_ = std::string(operation) + ": HTTP " + std::to_string(reply.httpStatus);
  }
  return reply;
}

bool CDeviceSession::ask(Service service, const std::string& url, std::string_view operation, std::string_view inner,
                         std::string* answer) {
  SoapReply reply = call(service, url, operation, inner);
  if (!reply.delivered || !isAnswer(reply.body, std::string(operation) + "Response")) {
    // Only a delivered reply gets this fallback text, and only when call found nothing more
    // specific.
    if (reply.delivered && lastError_.empty()) lastError_ = std::string(operation) + ": unexpected answer";
    return false;
  }
  if (answer) *answer = std::move(reply.body);
  return true;
}

void CDeviceSession::readClock() {
  // Asked without a token first: the clock is what a token needs. Some devices still want one.
  SoapReply reply = call(Service::Device, deviceUrl_, "GetSystemDateAndTime", {}, false);
  std::optional<std::time_t> deviceTime;
  if (reply.delivered) deviceTime = parseSystemDateAndTime(reply.body);
  // The retry with a token is made only when the device answered but gave no time; an undelivered
  // request is not repeated.
  if (!deviceTime && reply.delivered) {
    reply = call(Service::Device, deviceUrl_, "GetSystemDateAndTime");
    if (reply.delivered) deviceTime = parseSystemDateAndTime(reply.body);
  }
  // The offset is device time minus local time: device at 1000 s and local at 940 s gives +60.
  // Without a time it resets to 0.
  clockOffset_ = deviceTime ? static_cast<int64_t>(*deviceTime) - static_cast<int64_t>(std::time(nullptr)) : 0;
}

ConnectResult CDeviceSession::connect() {
  std::lock_guard guard(lock_);
  lastError_.clear();
  // The clock is read first so that every later token carries the device's time.
  readClock();
  SoapReply reply = call(Service::Device, deviceUrl_, "GetDeviceInformation");
  if (!reply.delivered) return ConnectResult::Unreachable;
  if (isAnswer(reply.body, "GetDeviceInformationResponse")) return ConnectResult::Ok;
  // Refused needs a 401 or an authorization fault; any other answer counts as Unreachable.
  if (reply.httpStatus == 401 || isAuthorizationFault(reply.body)) return ConnectResult::Refused;
  return ConnectResult::Unreachable;
}

void CDeviceSession::resolveServices() {
  // Once a profile token is found the result is kept; until then every PTZ call asks again.
  if (servicesResolved_) return;
  std::string answer;
  std::optional<ServiceAddresses> where;
  if (ask(Service::Device, deviceUrl_, "GetCapabilities", "<tds:Category>All</tds:Category>", &answer))
    where = parseCapabilities(answer);
  // GetServices is asked only when GetCapabilities left the media or PTZ address unknown, and it
  // fills just the gaps.
  if ((!where || where->media.empty() || where->ptz.empty()) &&
      ask(Service::Device, deviceUrl_, "GetServices", "<tds:IncludeCapability>false</tds:IncludeCapability>",
          &answer)) {
    if (auto services = parseServices(answer)) {
      if (!where) where = ServiceAddresses{};
      if (where->media.empty()) where->media = services->media;
      if (where->ptz.empty()) where->ptz = services->ptz;
    }
  }
  // A device that does not say serves everything at its device service address.
  mediaUrl_ = where && !where->media.empty() ? where->media : deviceUrl_;
  ptzUrl_ = where && !where->ptz.empty() ? where->ptz : deviceUrl_;
  profileToken_.clear();
  if (ask(Service::Media, mediaUrl_, "GetProfiles", {}, &answer))
    if (auto tokens = parseProfileTokens(answer); tokens && !tokens->empty()) profileToken_ = tokens->front();
  servicesResolved_ = !profileToken_.empty();
}

ChangeResult CDeviceSession::setNetwork(const NetworkSettings& s) {
  std::lock_guard guard(lock_);
  lastError_.clear();
  std::string answer;
  if (!ask(Service::Device, deviceUrl_, "GetNetworkInterfaces", {}, &answer)) return ChangeResult::Failed;
  auto interfaces = parseNetworkInterfaces(answer);
  std::optional<NetworkInterfaceInfo> chosen = interfaces ? interfaceFor(*interfaces, address_) : std::nullopt;
  if (!chosen || chosen->token.empty()) {
    lastError_ = "GetNetworkInterfaces: no IPv4 interface";
    return ChangeResult::Failed;
  }
  // Gateway and DNS first, the interface afterwards: a device that takes a new address at once
  // no longer answers at the old one.
  if (s.gateway &&
      !ask(Service::Device, deviceUrl_, "SetNetworkDefaultGateway", setNetworkDefaultGatewayBody(*s.gateway)))
    return ChangeResult::Failed;
  if (s.dns && !ask(Service::Device, deviceUrl_, "SetDNS", setDnsBody(*s.dns))) return ChangeResult::Failed;

  bool rebootNeeded = false;
  std::string url = deviceUrl_;
  uint32_t nowAt = address_;
  const bool interfaceChanges =
      chosen->dhcp != s.dhcp || (!s.dhcp && (chosen->address != s.address || chosen->prefixLength != s.prefixLength));
  if (interfaceChanges) {
    if (!ask(Service::Device, url, "SetNetworkInterfaces",
             setNetworkInterfacesBody(chosen->token, s.dhcp, s.address, s.prefixLength), &answer))
      return ChangeResult::Failed;
    // When the device does not say, no reboot is assumed.
    rebootNeeded = parseRebootNeeded(answer).value_or(false);
    if (!rebootNeeded && !s.dhcp && s.address != address_) {
      nowAt = s.address;  // applied at once: the device answers at its new address from now on
      url = urlFor(nowAt, port_);
    }
  }

  int portNow = port_;
  if (s.httpPort && *s.httpPort != port_) {
    if (!ask(Service::Device, url, "SetNetworkProtocols", setNetworkProtocolsBody("HTTP", *s.httpPort)))
      return ChangeResult::Failed;
    // Without a pending reboot the new port takes effect at once.
    if (!rebootNeeded) portNow = *s.httpPort;
  }

  // After a reboot the device is expected at the requested static address and port; a device
  // switched to DHCP keeps the old address in the session.
  if (rebootNeeded) {
    if (!ask(Service::Device, url, "SystemReboot", {})) return ChangeResult::Failed;
    if (!s.dhcp) nowAt = s.address;
    if (s.httpPort) portNow = *s.httpPort;
  }
  // Follow the device, so that the session's later calls reach it.
  if (nowAt != address_ || portNow != port_) {
    address_ = nowAt;
    port_ = portNow;
    deviceUrl_ = urlFor(address_, port_);
    // Media and PTZ URLs keep their paths and move with the device; the cached profile token
    // stays.
    mediaUrl_ = movedUrl(mediaUrl_, address_, port_);
    ptzUrl_ = movedUrl(ptzUrl_, address_, port_);
  }
  return ChangeResult::Ok;
}

bool CDeviceSession::readNetwork(QvDeviceRecord& r) {
  std::lock_guard guard(lock_);
  lastError_.clear();
  std::string answer;
  if (!ask(Service::Device, deviceUrl_, "GetNetworkInterfaces", {}, &answer)) return false;
  auto interfaces = parseNetworkInterfaces(answer);
  auto chosen = interfaces ? interfaceFor(*interfaces, address_) : std::nullopt;
  if (!chosen || !chosen->address) {
    lastError_ = "GetNetworkInterfaces: no IPv4 interface";
    return false;
  }
  // Fields are written only where something is known; the rest keep what the caller put in the
  // record.
  copyText(r.mac, sizeof r.mac, chosen->mac);
  if (chosen->prefixLength)
    if (auto mask = maskFromPrefixLength(*chosen->prefixLength))
      copyText(r.netmask, sizeof r.netmask, platform::formatIpv4(*mask));
  r.dhcpEnabled = chosen->dhcp ? 1 : 0;
  const std::string ip = platform::formatIpv4(*chosen->address);
  copyText(r.addressBlock, sizeof r.addressBlock, ip);
  // The address block holds the IP address, its terminating NUL, and right after it the device
  // service URL in the remaining bytes.
  copyText(r.addressBlock + ip.size() + 1, sizeof r.addressBlock - ip.size() - 1, deviceUrl_);
  // The session's port stands until the device names an enabled HTTP port below.
  r.httpPort = port_;

  // Gateway, DNS, protocols and name are best effort: a failed query leaves its field as it was
  // and does not fail the read, though lastError_ may keep its text.
  if (ask(Service::Device, deviceUrl_, "GetNetworkDefaultGateway", {}, &answer))
    if (auto gateway = parseDefaultGateway(answer))
      copyText(r.gateway, sizeof r.gateway, platform::formatIpv4(*gateway));
  if (ask(Service::Device, deviceUrl_, "GetDNS", {}, &answer))
    if (auto dns = parseDns(answer); dns && !dns->empty())
      copyText(r.dns, sizeof r.dns, platform::formatIpv4(dns->front()));
  if (ask(Service::Device, deviceUrl_, "GetNetworkProtocols", {}, &answer))
    if (auto protocols = parseNetworkProtocols(answer))
      for (const auto& p : *protocols)
        if (p.name == "HTTP" && p.enabled && !p.ports.empty()) {
          r.httpPort = p.ports.front();
          break;
        }
  std::string name;
  if (ask(Service::Device, deviceUrl_, "GetScopes", {}, &answer))
    if (auto scopes = parseScopes(answer)) name = nameFromScopes(*scopes);
  // The model is the fallback when the scopes give no name.
  if (name.empty() && ask(Service::Device, deviceUrl_, "GetDeviceInformation", {}, &answer))
    if (auto info = parseDeviceInformation(answer)) name = info->model;
  copyText(r.deviceName, sizeof r.deviceName, name);
  return true;
}

bool CDeviceSession::ptz(int32_t command, int32_t speed) {
  std::lock_guard guard(lock_);
  lastError_.clear();
  if (speed < 0 || speed > 100) {
    lastError_ = "PTZ speed out of range";
    return false;
  }
  // Speed 0 means half speed; otherwise it is a percentage: speed 30 gives 0.3.
  const double v = (speed == 0 ? 50 : speed) / 100.0;
  std::optional<Velocity> velocity;
  // Stop is checked before the velocity table, so it needs no entry there and leaves velocity
  // empty.
  if (command != QV_PTZ_STOP) {
    velocity = velocityOf(command, v);
    if (!velocity) {
      lastError_ = "unknown PTZ command " + std::to_string(command);
      return false;
    }
  }
  resolveServices();
  // A failure inside resolveServices may already have set lastError_; the generic text is used
  // only when it did not.
  if (profileToken_.empty()) {
    if (lastError_.empty()) lastError_ = "GetProfiles: no media profile";
    return false;
  }
  if (!velocity) return ask(Service::Ptz, ptzUrl_, "Stop", stopBody(profileToken_));
  return ask(Service::Ptz, ptzUrl_, "ContinuousMove",
             continuousMoveBody(profileToken_, velocity->pan, velocity->tilt, velocity->zoom));
}

}  // namespace miravon
