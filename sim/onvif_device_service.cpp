/*
 * Answers ONVIF device, media and PTZ requests for one simulated device, and builds its
 * WS-Discovery ProbeMatches. answer() parses the request leniently, takes the local name of the
 * body element as the operation and checks any UsernameToken against the device's ONVIF
 * credentials. It then hands change operations to answerOnvifChange, or builds a read answer from
 * the device record. An unmatched operation gets an ActionNotSupported fault. The overload without
 * a fleet serves reads only: change operations fall through to the read dispatch and get that
 * fault.
 */
#include "sim/onvif_device_service.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "outside/miravon/onvif_text.h"
#include "outside/miravon/probe_message.h"
#include "outside/miravon/session_requests.h"
#include "outside/miravon/soap_xml.h"
#include "outside/miravon/username_token.h"
#include "platform/ipv4.h"
#include "sim/onvif_device_changes.h"

namespace sim {

namespace m = miravon;

// Every prefix used by the answers (env, tds, tt, trt, tptz, ter) is declared here, so no body
// built in this file declares its own.
std::string onvifEnvelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
         "xmlns:ter=\"http://www.onvif.org/ver10/error\"><env:Body>" +
         body + "</env:Body></env:Envelope>";
}

// For example, code env:Sender, subcode ter:InvalidArgVal and inner ter:InvalidIPv4Address produce
// a Subcode holding InvalidArgVal, with a second Subcode holding InvalidIPv4Address nested inside
// it.
std::string onvifFault(const std::string& code, const std::string& subcode, const std::string& reason,
                       const std::string& innerSubcode) {
  std::string subcodes = "<env:Subcode><env:Value>" + subcode + "</env:Value>";
  if (!innerSubcode.empty()) subcodes += "<env:Subcode><env:Value>" + innerSubcode + "</env:Value></env:Subcode>";
  subcodes += "</env:Subcode>";
  return onvifEnvelope("<env:Fault><env:Code><env:Value>" + code + "</env:Value>" + subcodes +
                       "</env:Code><env:Reason><env:Text xml:lang=\"en\">" + reason +
                       "</env:Text></env:Reason></env:Fault>");
}

namespace {

std::string envelope(const std::string& body) { return onvifEnvelope(body); }

std::string fault(const char* code, const char* subcode, const char* reason) {
  return onvifFault(code, subcode, reason);
}

int prefixLength(uint32_t mask) {
  int n = 0;
  while (n < 32 && (mask & (0x80000000u >> n))) ++n;
  return n;
}

// Lower-case hex bytes separated by colons. The same text, passed through compactMac, serves as
// the serial number.
std::string macWithColons(const SimDevice& d) {
  char text[24];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", d.mac[0], d.mac[1], d.mac[2], d.mac[3], d.mac[4],
                d.mac[5]);
  return text;
}

// The reported time is the host clock moved by onvifClockSkew, always in UTC. It is the same clock
// createdIsFresh checks tokens against.
std::string dateAndTime(const SimDevice& d) {
  std::time_t now = m::deviceClockNow(d.onvifClockSkew);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[512];
  std::snprintf(text, sizeof text,
                "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>NTP</tt:DateTimeType>"
                "<tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone>"
                "<tt:UTCDateTime><tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute><tt:Second>%d</tt:Second>"
                "</tt:Time><tt:Date><tt:Year>%d</tt:Year><tt:Month>%d</tt:Month><tt:Day>%d</tt:Day></tt:Date>"
                "</tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>",
                utc.tm_hour, utc.tm_min, utc.tm_sec, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  return text;
}

std::string deviceInformation(const SimDevice& d) {
  return "<tds:GetDeviceInformationResponse><tds:Manufacturer>Telvane Simulated</tds:Manufacturer><tds:Model>" +
         m::xmlEscape(d.kind) + "</tds:Model><tds:FirmwareVersion>" + m::xmlEscape(d.firmware) +
         "</tds:FirmwareVersion><tds:SerialNumber>" + m::compactMac(macWithColons(d)) +
         "</tds:SerialNumber><tds:HardwareId>" + std::to_string(d.type) +
         "</tds:HardwareId></tds:GetDeviceInformationResponse>";
}

// Only the Device part of GetCapabilities: every feature flag is false, and the supported version
// is 2.40.
std::string deviceCapabilities(const std::string& url) {
  return "<tt:Device><tt:XAddr>" + url +
         "</tt:XAddr><tt:Network><tt:IPFilter>false</tt:IPFilter><tt:ZeroConfiguration>false</tt:ZeroConfiguration>"
         "<tt:IPVersion6>false</tt:IPVersion6><tt:DynDNS>false</tt:DynDNS></tt:Network><tt:System>"
         "<tt:DiscoveryResolve>false</tt:DiscoveryResolve><tt:DiscoveryBye>false</tt:DiscoveryBye>"
         "<tt:RemoteDiscovery>false</tt:RemoteDiscovery><tt:SystemBackup>false</tt:SystemBackup>"
         "<tt:SystemLogging>false</tt:SystemLogging><tt:FirmwareUpgrade>false</tt:FirmwareUpgrade>"
         "<tt:SupportedVersions><tt:Major>2</tt:Major><tt:Minor>40</tt:Minor></tt:SupportedVersions></tt:System>"
         "<tt:Security><tt:TLS1.1>false</tt:TLS1.1><tt:TLS1.2>false</tt:TLS1.2>"
         "<tt:OnboardKeyGeneration>false</tt:OnboardKeyGeneration><tt:AccessPolicyConfig>false</tt:AccessPolicyConfig>"
         "<tt:X.509Token>false</tt:X.509Token><tt:SAMLToken>false</tt:SAMLToken><tt:KerberosToken>false</"
         "tt:KerberosToken>"
         "<tt:RELToken>false</tt:RELToken></tt:Security></tt:Device>";
}

std::string capabilities(const std::string& url) {
  // Media and PTZ are served at the device service address too.
  return "<tds:GetCapabilitiesResponse><tds:Capabilities>" + deviceCapabilities(url) + "<tt:Media><tt:XAddr>" + url +
         "</tt:XAddr><tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast><tt:RTP_TCP>true</tt:RTP_TCP>"
         "<tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media><tt:PTZ><tt:XAddr>" +
         url + "</tt:XAddr></tt:PTZ></tds:Capabilities></tds:GetCapabilitiesResponse>";
}

std::string services(const std::string& url, bool withCapabilities) {
  // Every service this device offers is reached at the one device service address.
  auto service = [&](const char* ns, int major, int minor, const std::string& caps) {
    std::string s =
        "<tds:Service><tds:Namespace>" + std::string(ns) + "</tds:Namespace><tds:XAddr>" + url + "</tds:XAddr>";
    // With withCapabilities false, each Service carries only its namespace, address and version.
    if (withCapabilities) s += "<tds:Capabilities>" + caps + "</tds:Capabilities>";
    return s + "<tds:Version><tt:Major>" + std::to_string(major) + "</tt:Major><tt:Minor>" + std::to_string(minor) +
           "</tt:Minor></tds:Version></tds:Service>";
  };
  const std::string deviceCaps =
      "<tds:Capabilities><tds:Network IPFilter=\"false\" ZeroConfiguration=\"false\" IPVersion6=\"false\" "
      "DynDNS=\"false\"/><tds:Security UsernameToken=\"true\" HttpDigest=\"false\"/>"
      "<tds:System DiscoveryResolve=\"false\" DiscoveryBye=\"false\" RemoteDiscovery=\"false\"/></tds:Capabilities>";
  const std::string ioCaps =
      "<tmd:Capabilities xmlns:tmd=\"http://www.onvif.org/ver10/deviceIO/wsdl\" "
      "VideoSources=\"0\" VideoOutputs=\"0\" AudioSources=\"0\" AudioOutputs=\"0\" "
      "RelayOutputs=\"0\" SerialPorts=\"0\" DigitalInputs=\"0\"/>";
  const std::string mediaCaps =
      "<trt:Capabilities SnapshotUri=\"false\" Rotation=\"false\">"
      "<trt:ProfileCapabilities MaximumNumberOfProfiles=\"1\"/><trt:StreamingCapabilities "
      "RTPMulticast=\"false\" RTP_TCP=\"true\" RTP_RTSP_TCP=\"true\"/></trt:Capabilities>";
  const std::string ptzCaps = "<tptz:Capabilities EFlip=\"false\" Reverse=\"false\"/>";
  return "<tds:GetServicesResponse>" + service("http://www.onvif.org/ver10/device/wsdl", 2, 40, deviceCaps) +
         service("http://www.onvif.org/ver10/media/wsdl", 2, 40, mediaCaps) +
         service("http://www.onvif.org/ver20/ptz/wsdl", 2, 40, ptzCaps) +
         service("http://www.onvif.org/ver10/deviceIO/wsdl", 2, 20, ioCaps) + "</tds:GetServicesResponse>";
}

// The address appears under FromDHCP when the device reports DHCP and under Manual otherwise. Its
// prefix length is derived from the mask.
std::string networkInterfaces(const SimDevice& d) {
  std::string address = "<tt:Address>" + platform::formatIpv4(d.address) + "</tt:Address><tt:PrefixLength>" +
                        std::to_string(prefixLength(d.mask)) + "</tt:PrefixLength>";
  std::string config = d.dhcp ? "<tt:FromDHCP>" + address + "</tt:FromDHCP><tt:DHCP>true</tt:DHCP>"
                              : "<tt:Manual>" + address + "</tt:Manual><tt:DHCP>false</tt:DHCP>";
  return "<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"eth0\"><tt:Enabled>true</tt:Enabled>"
         "<tt:Info><tt:Name>eth0</tt:Name><tt:HwAddress>" +
         macWithColons(d) +
         "</tt:HwAddress><tt:MTU>1500</tt:MTU></tt:Info><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config>" + config +
         "</tt:Config></tt:IPv4></tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>";
}

std::string defaultGateway(const SimDevice& d) {
  return "<tds:GetNetworkDefaultGatewayResponse><tds:NetworkGateway><tt:IPv4Address>" +
         platform::formatIpv4(d.gateway) +
         "</tt:IPv4Address></tds:NetworkGateway></tds:GetNetworkDefaultGatewayResponse>";
}

std::string dns(const SimDevice& d) {
  return "<tds:GetDNSResponse><tds:DNSInformation><tt:FromDHCP>false</tt:FromDHCP><tt:DNSManual><tt:Type>IPv4</tt:Type>"
         "<tt:IPv4Address>" +
         platform::formatIpv4(d.dns) + "</tt:IPv4Address></tt:DNSManual></tds:DNSInformation></tds:GetDNSResponse>";
}

std::string networkProtocols(const SimDevice& d, const std::string& serviceUrl) {
  // A device configured for "any port" (tests on loopback) reports the port it is served on.
  uint32_t httpPort = d.onvifPort;
  // If the service URL cannot be parsed, the reported HTTP port stays 0.
  if (httpPort == 0)
    if (auto url = m::parseServiceUrl(serviceUrl)) httpPort = static_cast<uint32_t>(url->port);
  auto protocol = [](const char* name, uint32_t port) {
    return std::string("<tds:NetworkProtocols><tt:Name>") + name + "</tt:Name><tt:Enabled>true</tt:Enabled><tt:Port>" +
           std::to_string(port) + "</tt:Port></tds:NetworkProtocols>";
  };
  return "<tds:GetNetworkProtocolsResponse>" + protocol("HTTP", httpPort) + protocol("RTSP", d.rtspPort) +
         "</tds:GetNetworkProtocolsResponse>";
}

// Must match kProfileToken in the change handlers, which refuse PTZ requests for any other
// profile.
constexpr const char* kProfileToken = "Profile_1";
constexpr const char* kVideoSourceToken = "VideoSource_1";

// There is one fixed profile. Its resolution, frame rate and bit rate are constants here and do
// not follow the device's stream settings.
std::string profiles() {
  return std::string("<trt:GetProfilesResponse><trt:Profiles token=\"") + kProfileToken +
         "\" fixed=\"true\"><tt:Name>MainStream</tt:Name>"
         "<tt:VideoSourceConfiguration token=\"VideoSourceConfig_1\"><tt:Name>VideoSourceConfig</tt:Name>"
         "<tt:UseCount>1</tt:UseCount><tt:SourceToken>" +
         kVideoSourceToken +
         "</tt:SourceToken><tt:Bounds x=\"0\" y=\"0\" width=\"1920\" height=\"1080\"/></tt:VideoSourceConfiguration>"
         "<tt:VideoEncoderConfiguration token=\"VideoEncoderConfig_1\"><tt:Name>VideoEncoderConfig</tt:Name>"
         "<tt:UseCount>1</tt:UseCount><tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>1920</tt:Width>"
         "<tt:Height>1080</tt:Height></tt:Resolution><tt:Quality>5</tt:Quality><tt:RateControl>"
         "<tt:FrameRateLimit>25</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval>"
         "<tt:BitrateLimit>4096</tt:BitrateLimit></tt:RateControl><tt:H264><tt:GovLength>50</tt:GovLength>"
         "<tt:H264Profile>Main</tt:H264Profile></tt:H264><tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type>"
         "<tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port><tt:TTL>1</tt:TTL>"
         "<tt:AutoStart>false</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
         "</tt:VideoEncoderConfiguration><tt:PTZConfiguration token=\"PTZConfig_1\"><tt:Name>PTZConfig</tt:Name>"
         "<tt:UseCount>1</tt:UseCount><tt:NodeToken>PTZNode_1</tt:NodeToken>"
         "<tt:DefaultContinuousPanTiltVelocitySpace>http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace"
         "</tt:DefaultContinuousPanTiltVelocitySpace><tt:DefaultContinuousZoomVelocitySpace>"
         "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace</tt:DefaultContinuousZoomVelocitySpace>"
         "<tt:DefaultPTZTimeout>PT10S</tt:DefaultPTZTimeout></tt:PTZConfiguration></trt:Profiles>"
         "</trt:GetProfilesResponse>";
}

std::string videoSources() {
  return std::string("<trt:GetVideoSourcesResponse><trt:VideoSources token=\"") + kVideoSourceToken +
         "\"><tt:Framerate>25</tt:Framerate><tt:Resolution><tt:Width>1920</tt:Width><tt:Height>1080</tt:Height>"
         "</tt:Resolution></trt:VideoSources></trt:GetVideoSourcesResponse>";
}

// The live stream of the first profile (served when the device's stream is on).
std::string streamUri(const SimDevice& d) {
  // Built from the device's current address and RTSP port, followed by streamPath for stream 0, so
  // the URI follows any network change.
  return "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>rtsp://" + platform::formatIpv4(d.address) + ":" +
         std::to_string(d.rtspPort) + streamPath(0) +
         "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false"
         "</tt:InvalidAfterReboot><tt:Timeout>PT60S</tt:Timeout></trt:MediaUri></trt:GetStreamUriResponse>";
}

// Declared ahead because scopes uses it. Both anonymous namespaces in this file are the same
// namespace, so the later definition matches this declaration.
std::string scopeText(const std::string& text);

std::string scopes(const SimDevice& d) {
  std::string out = "<tds:GetScopesResponse>";
  // Kind and name are percent-encoded by scopeText, then the whole item is XML-escaped.
  auto scope = [&](const char* def, const std::string& item) {
    out += std::string("<tds:Scopes><tt:ScopeDef>") + def + "</tt:ScopeDef><tt:ScopeItem>" + m::xmlEscape(item) +
           "</tt:ScopeItem></tds:Scopes>";
  };
  scope("Fixed", "onvif://www.onvif.org/type/video_encoder");
  scope("Fixed", "onvif://www.onvif.org/Profile/Streaming");
  scope("Fixed", "onvif://www.onvif.org/hardware/" + scopeText(d.kind));
  scope("Configurable", "onvif://www.onvif.org/name/" + scopeText(d.name));
  return out + "</tds:GetScopesResponse>";
}

// The Created of a token must lie near the device's own clock: a client that dates its token
// by its own clock fails on a device whose clock differs (that is what clients read
// GetSystemDateAndTime for).
bool createdIsFresh(const SimDevice& d, const std::string& created) {
  // A Created that cannot be parsed is refused outright.
  auto when = m::parseCreated(created);
  if (!when) return false;
  // The signed difference in seconds may lie up to kTokenClockWindowSeconds on either side. With a
  // window of 300, for example, a token dated 299 s ahead passes and one dated 301 s ahead fails.
  const int64_t difference = static_cast<int64_t>(*when) - static_cast<int64_t>(m::deviceClockNow(d.onvifClockSkew));
  return difference <= kTokenClockWindowSeconds && difference >= -kTokenClockWindowSeconds;
}

// "none" without a token, "ok" for a valid one, "bad" otherwise.
std::string checkToken(const SimDevice& d, const pugi::xml_document& doc) {
  pugi::xml_node header = m::childByLocalName(doc.document_element(), "Header");
  pugi::xml_node token = m::findByLocalName(m::childByLocalName(header, "Security"), "UsernameToken");
  // A request without a token gets "none", which answer() accepts only when no token is needed.
  if (!token) return "none";
  std::string user = m::textAt(token, {"Username"});
  pugi::xml_node password = m::childByLocalName(token, "Password");
  std::string given = m::trimmed(password.child_value());
  std::string type = password.attribute("Type").value();
  // A wrong user is bad before the password is looked at.
  if (user != d.onvifUser) return "bad";
  // An absent Type, or one ending in #PasswordText, compares the password as plain text. Any other
  // Type is treated as a digest.
  if (type.empty() || type.ends_with("#PasswordText")) return given == d.onvifPassword ? "ok" : "bad";
  auto nonce = m::base64Decode(m::textAt(token, {"Nonce"}));
  std::string created = m::textAt(token, {"Created"});
  // A digest needs a decodable Nonce and a fresh Created. passwordDigest of the nonce, Created and
  // device password must then equal the given text exactly.
  if (!nonce || created.empty() || !createdIsFresh(d, created)) return "bad";
  return m::passwordDigest(*nonce, created, d.onvifPassword) == given ? "ok" : "bad";
}

}  // namespace

// A fixed UUID prefix followed by the six MAC bytes in hex. It survives address changes and
// differs between devices whose MACs differ.
std::string onvifEndpointReference(const SimDevice& d) {
  char text[64];
  std::snprintf(text, sizeof text, "urn:uuid:5e1a7e1e-0000-4000-8000-%02x%02x%02x%02x%02x%02x", d.mac[0], d.mac[1],
                d.mac[2], d.mac[3], d.mac[4], d.mac[5]);
  return text;
}

// Built from the address and onvifPort as they stand in the record, so it follows network changes.
std::string onvifServiceUrl(const SimDevice& d) {
  return "http://" + platform::formatIpv4(d.address) + ":" + std::to_string(d.onvifPort) + "/onvif/device_service";
}

namespace {

// ContinuousMove and Stop count as changes too, so PTZ motion always needs a valid token.
bool isChange(const std::string& op) {
  return op == "SetNetworkInterfaces" || op == "SetNetworkDefaultGateway" || op == "SetDNS" ||
         op == "SetNetworkProtocols" || op == "SystemReboot" || op == "ContinuousMove" || op == "Stop";
}

OnvifAnswer answer(const SimDevice& d, Fleet* fleet, size_t index, std::string_view request,
                   const std::string& serviceUrl) {
  OnvifAnswer a;
  a.auth = "none";
  pugi::xml_document doc;
  pugi::xml_node operation;
  // A request that fails to parse, or whose Body has no element, gets a 400 WellFormed fault with
  // auth left at "none".
  if (m::parseLenient(request, doc)) operation = m::soapBodyContent(doc);
  if (!operation) {
    a.httpStatus = 400;
    a.body = fault("env:Sender", "ter:WellFormed", "The request is not a SOAP envelope");
    return a;
  }
  a.operation = std::string(m::localName(operation.name()));
  // auth is recorded for every parsed request, including the refused ones.
  a.auth = checkToken(d, doc);
  // The clock is always readable: clients need it to build a token that the device accepts.
  bool open = a.operation == "GetSystemDateAndTime";
  const std::string& op = a.operation;
  // Changes always need a valid token, whatever the device asks of readers.
  const bool needsToken = isChange(op) || (!open && d.onvifAuthReads);
  // A bad token is refused even for GetSystemDateAndTime, and for reads on a device that does not
  // demand a token. "none" passes only when no token is needed.
  if (a.auth == "bad" || (needsToken && a.auth != "ok")) {
    a.httpStatus = 400;
    a.body = fault("env:Sender", "ter:NotAuthorized", "Sender not Authorized");
    return a;
  }
  // Without a fleet, changes are not applied. They find no read answer below and end in the
  // not-supported fault.
  if (isChange(op) && fleet) {
    answerOnvifChange(*fleet, index, d, operation, a);
    return a;
  }
  std::string body;
  if (op == "GetSystemDateAndTime")
    body = dateAndTime(d);
  else if (op == "GetDeviceInformation")
    body = deviceInformation(d);
  else if (op == "GetCapabilities")
    body = capabilities(serviceUrl);
  else if (op == "GetServices")
    body = services(serviceUrl, m::trimmed(m::textAt(operation, {"IncludeCapability"})) == "true");
  else if (op == "GetNetworkInterfaces")
    body = networkInterfaces(d);
  else if (op == "GetNetworkDefaultGateway")
    body = defaultGateway(d);
  else if (op == "GetDNS")
    body = dns(d);
  else if (op == "GetNetworkProtocols")
    body = networkProtocols(d, serviceUrl);
  else if (op == "GetScopes")
    body = scopes(d);
  else if (op == "GetProfiles")
    body = profiles();
  else if (op == "GetVideoSources")
    body = videoSources();
  else if (op == "GetStreamUri")
    body = streamUri(d);
  // An empty body means no read operation matched, so the answer is HTTP 500 with
  // ActionNotSupported.
  if (body.empty()) {
    a.httpStatus = 500;
    a.body = fault("env:Receiver", "ter:ActionNotSupported", "Optional Action Not Implemented");
    return a;
  }
  a.body = envelope(body);
  return a;
}

}  // namespace

// Reads only: there is no fleet to change, so change operations end in the not-supported fault.
OnvifAnswer answerDeviceRequest(const SimDevice& d, std::string_view request, const std::string& serviceUrl) {
  return answer(d, nullptr, 0, request, serviceUrl);
}

OnvifAnswer answerDeviceRequest(Fleet& fleet, size_t index, std::string_view request, const std::string& serviceUrl) {
  // The device record is taken from the fleet once, before parsing. That record is the state
  // before the request, which answerOnvifChange receives as d.
  return answer(fleet.copyOf(index), &fleet, index, request, serviceUrl);
}

namespace {

// Scope texts are URIs: characters outside the unreserved set are percent-encoded.
std::string scopeText(const std::string& text) {
  // Each byte outside letters, digits and -_.~ becomes %XX in upper-case hex, so "Camera 1" gives
  // "Camera%201". Multi-byte UTF-8 characters are encoded byte by byte.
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

// The scopes are the same four that GetScopes reports, joined by spaces. RelatesTo carries the
// probe's MessageID, so the client can match the answer to its probe.
std::string buildProbeMatches(const SimDevice& d, std::string_view relatesTo) {
  std::string scopes =
      "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/Profile/Streaming "
      "onvif://www.onvif.org/hardware/" +
      scopeText(d.kind) + " onvif://www.onvif.org/name/" + scopeText(d.name);
  std::string msg;
  msg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  msg +=
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
      "xmlns:wsdd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
      "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">";
  // Each answer gets a fresh MessageID, while the AppSequence numbers stay at 1.
  msg += "<SOAP-ENV:Header><wsa:MessageID>" + m::newMessageId() + "</wsa:MessageID>";
  msg += "<wsa:RelatesTo>" + m::xmlEscape(relatesTo) + "</wsa:RelatesTo>";
  msg +=
      "<wsa:To SOAP-ENV:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"
      "</wsa:To>";
  msg +=
      "<wsa:Action SOAP-ENV:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches"
      "</wsa:Action>";
  msg += "<wsdd:AppSequence InstanceId=\"1\" MessageNumber=\"1\"/></SOAP-ENV:Header>";
  msg += "<SOAP-ENV:Body><wsdd:ProbeMatches><wsdd:ProbeMatch><wsa:EndpointReference><wsa:Address>" +
         onvifEndpointReference(d) + "</wsa:Address></wsa:EndpointReference>";
  msg += "<wsdd:Types>dn:NetworkVideoTransmitter tds:Device</wsdd:Types>";
  msg += "<wsdd:Scopes>" + scopes + "</wsdd:Scopes>";
  msg += "<wsdd:XAddrs>" + onvifServiceUrl(d) + "</wsdd:XAddrs>";
  msg += "<wsdd:MetadataVersion>1</wsdd:MetadataVersion></wsdd:ProbeMatch></wsdd:ProbeMatches></SOAP-ENV:Body>";
  msg += "</SOAP-ENV:Envelope>";
  return msg;
}

bool probeWantsDevice(std::string_view probe, std::string& messageId) {
  pugi::xml_document doc;
  if (!m::parseLenient(probe, doc)) return false;
  pugi::xml_node content = m::soapBodyContent(doc);
  if (!content || m::localName(content.name()) != "Probe") return false;
  // messageId is set whenever a Probe parses, even when its Types then fail to match and false is
  // returned.
  messageId = m::textAt(m::childByLocalName(doc.document_element(), "Header"), {"MessageID"});
  std::string types = m::textAt(content, {"Types"});
  // A Probe without Types asks for every device.
  if (types.empty()) return true;
  for (const std::string& t : m::splitList(types)) {
    // Types are compared by local name only, so "dn:NetworkVideoTransmitter", "tds:Device" and an
    // unprefixed "Device" all match.
    std::string_view local = m::localName(t.c_str());
    if (local == "NetworkVideoTransmitter" || local == "Device") return true;
  }
  return false;
}

}  // namespace sim
