/*
 * Builds the SOAP 1.2 requests for an ONVIF device's device, media and PTZ services and turns
 * their answers into plain values. buildServiceRequest() wraps an operation body from the *Body
 * helpers in an envelope with the service's prefix. When credentials are given, it adds a security
 * header whose Created text comes from createdText() applied to deviceClockNow(). Each parse
 * function parses leniently, requires the body's first element to be the named response, and gives
 * nullopt otherwise. Dates become UTC seconds by plain arithmetic, without the host's time zone.
 */
#include "outside/miravon/session_requests.h"

#include <charconv>
#include <cstdio>

#include "outside/miravon/soap_xml.h"
#include "outside/miravon/username_token.h"
#include "platform/ipv4.h"

namespace miravon {

namespace {

// The prefix and namespace of one service, as written into a request envelope.
struct ServiceNames {
  const char* prefix;
  const char* ns;
};

// Service::Device, and any value the switch does not name, get the device service names.
ServiceNames namesOf(Service service) {
  switch (service) {
    case Service::Media:
      return {"trt", "http://www.onvif.org/ver10/media/wsdl"};
    case Service::Ptz:
      return {"tptz", "http://www.onvif.org/ver20/ptz/wsdl"};
    case Service::Device:
      break;
  }
  return {"tds", "http://www.onvif.org/ver10/device/wsdl"};
}

// Returns an empty node, which tests false, when the body's first element has another local name;
// the prefix used in the answer does not matter.
pugi::xml_node answerOf(const pugi::xml_document& doc, std::string_view responseName) {
  pugi::xml_node content = soapBodyContent(doc);
  if (!content || localName(content.name()) != responseName) return {};
  return content;
}

// The whole text must be a decimal int: "12" gives 12, while "12 ", "", "x" or a value beyond int
// range give nullopt.
std::optional<int> toInt(const std::string& text) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Only these two spellings count as true; anything else, an empty text included, is false.
bool isTrue(const std::string& text) { return text == "true" || text == "1"; }

// Days since 1970-01-01 of a proleptic Gregorian date (no time zone involved).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts February, and its leap day, at the end of a shifted year, so
  // January and February belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The y - 399 makes the division round down for negative
  // years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day within the shifted year: for m = 3 the month term is 0, and for m = 1 it is (153*10+2)/5 =
  // 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Trace for y 1970, m 1, d 1: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097
  // + 135080 = 719468, so the result is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::optional<std::time_t> utcSeconds(int year, int month, int day, int hour, int minute, int second) {
  // Years before 1970 are refused, so the result is never negative. A second of 60 is allowed and
  // lands on the first second of the next minute.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60)
    return std::nullopt;
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

// Writes <tt:name> around the dotted address, as used by the Manual and DNS bodies.
std::string ipv4Element(const char* name, uint32_t address) {
  return std::string("<tt:") + name + ">" + platform::formatIpv4(address) + "</tt:" + name + ">";
}

}  // namespace

std::string serviceNamespace(Service service) { return namesOf(service).ns; }

// The action is the namespace, a slash and the operation name.
std::string serviceAction(Service service, std::string_view operation) {
  return serviceNamespace(service) + "/" + std::string(operation);
}

std::string buildServiceRequest(Service service, std::string_view operation,
                                const std::optional<Credentials>& credentials, std::string_view created,
                                std::string_view bodyInnerXml) {
  const ServiceNames n = namesOf(service);
  // element is prefix:operation. The prefix is declared on the Envelope next to tt, which the
  // bodies use for schema types.
  const std::string element = std::string(n.prefix) + ":" + std::string(operation);
  std::string m;
  m += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  m += "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:";
  m += n.prefix;
  m += "=\"";
  m += n.ns;
  m += "\" xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Header>";
  // Each request gets a fresh nonce. created is written as given, so the caller decides which
  // clock it follows.
  if (credentials) m += securityHeader(credentials->user, credentials->password, randomNonce(), created);
  m += "</s:Header><s:Body>";
  // An empty body gives a self-closing element; Media with GetProfiles gives <trt:GetProfiles/>.
  if (bodyInnerXml.empty())
    m += "<" + element + "/>";
  else
    m += "<" + element + ">" + std::string(bodyInnerXml) + "</" + element + ">";
  m += "</s:Body></s:Envelope>";
  return m;
}

std::string createdText(std::time_t utcSeconds) {
  std::tm utc{};
  // gmtime_r breaks the seconds down in UTC whatever the host's zone, so the text always ends in Z
  // and has 20 characters.
  gmtime_r(&utcSeconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::optional<std::time_t> parseCreated(std::string_view text) {
  std::string t = trimmed(text);
  int year, month, day, hour, minute, second, used = 0;
  // %n is not counted in sscanf's result, so 6 means every date and time field was read, and used
  // marks where the rest begins.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6)
    return std::nullopt;
  auto base = utcSeconds(year, month, day, hour, minute, second);
  if (!base) return std::nullopt;
  size_t i = static_cast<size_t>(used);
  // Fractional seconds are skipped and add nothing to the result.
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  }
  std::string_view zone = std::string_view(t).substr(i);
  // Only Z or a six-character offset is accepted; a text with no zone at all gives nullopt.
  if (zone == "Z") return base;
  int zh = 0, zm = 0;
  char sign = 0;
  std::string z(zone);
  if (z.size() == 6 && std::sscanf(z.c_str(), "%c%2d:%2d", &sign, &zh, &zm) == 3 && (sign == '+' || sign == '-')) {
    const std::time_t shift = zh * 3600 + zm * 60;
    // A local time ahead of UTC is moved back: +02:00 gives a shift of 7200 that is subtracted,
    // and -05:30 gives 19800 that is added.
    return sign == '+' ? *base - shift : *base + shift;
  }
  return std::nullopt;
}

std::time_t deviceClockNow(int64_t offsetSeconds) {
  // Shifts the host's current time by offsetSeconds, giving the device's time when the offset is
  // the device's lead over the host.
  return static_cast<std::time_t>(static_cast<int64_t>(std::time(nullptr)) + offsetSeconds);
}

bool isAnswer(std::string_view text, std::string_view responseName) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return false;
  return static_cast<bool>(answerOf(doc, responseName));
}

std::optional<FaultInfo> parseFault(std::string_view text) {
  pugi::xml_document doc;
  // Non-fault answers and text that does not parse give nullopt. A fault without readable fields
  // still gives a FaultInfo with empty texts.
  if (!parseLenient(text, doc) || !isSoapFault(doc)) return std::nullopt;
  pugi::xml_node fault = soapBodyContent(doc);
  FaultInfo info;
  // SOAP 1.2: Code/Value, then nested Subcode/Value; SOAP 1.1: faultcode/faultstring.
  for (pugi::xml_node sub = childByLocalName(childByLocalName(fault, "Code"), "Subcode"); sub;
       sub = childByLocalName(sub, "Subcode")) {
    // Nested Subcode values are joined by spaces, outermost first; empty Values are skipped.
    std::string value = textAt(sub, {"Value"});
    if (value.empty()) continue;
    if (!info.subcodes.empty()) info.subcodes += ' ';
    info.subcodes += value;
  }
  // Falls back to the SOAP 1.1 fields when no SOAP 1.2 subcode was found.
  if (info.subcodes.empty()) info.subcodes = textAt(fault, {"faultcode"});
  info.reason = textAt(fault, {"Reason", "Text"});
  if (info.reason.empty()) info.reason = textAt(fault, {"faultstring"});
  return info;
}

bool isAuthorizationFault(std::string_view text) {
  auto fault = parseFault(text);
  if (!fault) return false;
  // Both the subcodes and the reason are searched after ASCII lower-casing, so a subcode ending in
  // NotAuthorized or a reason reading Not Authorized both match.
  for (const std::string& code : {fault->subcodes, fault->reason}) {
    std::string lower;
    for (char c : code) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower.find("notauthorized") != std::string::npos || lower.find("not authorized") != std::string::npos ||
        lower.find("failedauthentication") != std::string::npos)
      return true;
  }
  return false;
}

std::optional<std::time_t> parseSystemDateAndTime(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node answer = answerOf(doc, "GetSystemDateAndTimeResponse");
  // Only UTCDateTime is read; an answer that gives only a local time yields nullopt.
  pugi::xml_node utc = childByLocalName(childByLocalName(answer, "SystemDateAndTime"), "UTCDateTime");
  if (!utc) return std::nullopt;
  auto field = [&](std::string_view group, std::string_view name) { return toInt(textAt(utc, {group, name})); };
  auto year = field("Date", "Year"), month = field("Date", "Month"), day = field("Date", "Day");
  auto hour = field("Time", "Hour"), minute = field("Time", "Minute"), second = field("Time", "Second");
  // All six fields must be whole integers; one missing or malformed field fails the whole answer.
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return utcSeconds(*year, *month, *day, *hour, *minute, *second);
}

std::optional<DeviceInformation> parseDeviceInformation(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node answer = answerOf(doc, "GetDeviceInformationResponse");
  if (!answer) return std::nullopt;
  return DeviceInformation{textAt(answer, {"Manufacturer"}), textAt(answer, {"Model"}),
                           textAt(answer, {"FirmwareVersion"}), textAt(answer, {"SerialNumber"}),
                           textAt(answer, {"HardwareId"})};
}

std::optional<ServiceAddresses> parseCapabilities(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node answer = answerOf(doc, "GetCapabilitiesResponse");
  if (!answer) return std::nullopt;
  // Media/XAddr and PTZ/XAddr are both read beneath the Capabilities element.
  pugi::xml_node caps = childByLocalName(answer, "Capabilities");
  return ServiceAddresses{textAt(caps, {"Media", "XAddr"}), textAt(caps, {"PTZ", "XAddr"})};
}

std::optional<ServiceAddresses> parseServices(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node answer = answerOf(doc, "GetServicesResponse");
  if (!answer) return std::nullopt;
  ServiceAddresses out;
  for (pugi::xml_node s : findAllByLocalName(answer, "Service")) {
    std::string ns = textAt(s, {"Namespace"});
    std::string url = textAt(s, {"XAddr"});
    // The first Service of each kind wins; later ones with a matching namespace are ignored.
    if (ns == "http://www.onvif.org/ver10/media/wsdl" && out.media.empty()) out.media = url;
    // Both PTZ service versions take the same ContinuousMove and Stop.
    if ((ns == "http://www.onvif.org/ver20/ptz/wsdl" || ns == "http://www.onvif.org/ver10/ptz/wsdl") && out.ptz.empty())
      out.ptz = url;
  }
  return out;
}

std::optional<std::vector<NetworkProtocol>> parseNetworkProtocols(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node answer = answerOf(doc, "GetNetworkProtocolsResponse");
  if (!answer) return std::nullopt;
  std::vector<NetworkProtocol> out;
  // Only direct NetworkProtocols children count. A Port whose trimmed text is not an int is
  // dropped, so a protocol may end up with no ports.
  for (pugi::xml_node n = answer.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || localName(n.name()) != "NetworkProtocols") continue;
    NetworkProtocol p;
    p.name = textAt(n, {"Name"});
    p.enabled = isTrue(textAt(n, {"Enabled"}));
    for (pugi::xml_node port = n.first_child(); port; port = port.next_sibling())
      if (port.type() == pugi::node_element && localName(port.name()) == "Port")
        if (auto v = toInt(trimmed(port.child_value()))) p.ports.push_back(*v);
    out.push_back(std::move(p));
  }
  return out;
}

std::optional<bool> parseRebootNeeded(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node answer = answerOf(doc, "SetNetworkInterfacesResponse");
  if (!answer) return std::nullopt;
  // A device that leaves the flag out does not ask for a reboot.
  return isTrue(textAt(answer, {"RebootNeeded"}));
}

std::optional<std::string> parseScopes(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node answer = answerOf(doc, "GetScopesResponse");
  if (!answer) return std::nullopt;
  std::string out;
  // Items are trimmed and joined by single spaces, in the white-space separated form of a
  // discovery Scopes list.
  for (pugi::xml_node item : findAllByLocalName(answer, "ScopeItem")) {
    if (!out.empty()) out += ' ';
    out += trimmed(item.child_value());
  }
  return out;
}

std::optional<std::vector<std::string>> parseProfileTokens(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node answer = answerOf(doc, "GetProfilesResponse");
  if (!answer) return std::nullopt;
  std::vector<std::string> out;
  for (pugi::xml_node n = answer.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && localName(n.name()) == "Profiles")
      out.emplace_back(n.attribute("token").value());
  return out;
}

std::optional<int> prefixLengthFromMask(uint32_t mask) {
  int n = 0;
  while (n < 32 && (mask & (0x80000000u >> n))) ++n;
  // n == 0 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
  const uint32_t rebuilt = n == 0 ? 0 : 0xFFFFFFFFu << (32 - n);
  if (rebuilt != mask) return std::nullopt;
  return n;
}

std::string setNetworkInterfacesBody(std::string_view token, bool dhcp, uint32_t address, int prefixLength) {
  std::string b = "<tds:InterfaceToken>" + xmlEscape(token) +
                  "</tds:InterfaceToken><tds:NetworkInterface><tt:Enabled>true</tt:Enabled><tt:IPv4>"
                  "<tt:Enabled>true</tt:Enabled>";
  // The Manual block with address and prefix is written only for a static address; with DHCP only
  // the flag goes out.
  if (!dhcp)
    b += "<tt:Manual>" + ipv4Element("Address", address) + "<tt:PrefixLength>" + std::to_string(prefixLength) +
         "</tt:PrefixLength></tt:Manual>";
  b += std::string("<tt:DHCP>") + (dhcp ? "true" : "false") + "</tt:DHCP></tt:IPv4></tds:NetworkInterface>";
  return b;
}

std::string setNetworkDefaultGatewayBody(uint32_t gateway) {
  return "<tds:IPv4Address>" + platform::formatIpv4(gateway) + "</tds:IPv4Address>";
}

std::string setDnsBody(uint32_t dns) {
  // Turns DNS from DHCP off and sets one manual IPv4 server.
  return "<tds:FromDHCP>false</tds:FromDHCP><tds:DNSManual><tt:Type>IPv4</tt:Type>" + ipv4Element("IPv4Address", dns) +
         "</tds:DNSManual>";
}

std::string setNetworkProtocolsBody(std::string_view name, int port) {
  return "<tds:NetworkProtocols><tt:Name>" + xmlEscape(name) + "</tt:Name><tt:Enabled>true</tt:Enabled><tt:Port>" +
         std::to_string(port) + "</tt:Port></tds:NetworkProtocols>";
}

std::string continuousMoveBody(std::string_view profileToken, double pan, double tilt, double zoom) {
  char velocity[256];
  // Both PanTilt and Zoom go in one Velocity, written with two decimals: a pan of 0.5 becomes
  // x="0.50".
  std::snprintf(velocity, sizeof velocity,
                "<tptz:Velocity><tt:PanTilt x=\"%.2f\" y=\"%.2f\"/><tt:Zoom x=\"%.2f\"/></tptz:Velocity>", pan, tilt,
                zoom);
  return "<tptz:ProfileToken>" + xmlEscape(profileToken) + "</tptz:ProfileToken>" + velocity;
}

std::string stopBody(std::string_view profileToken) {
  // PanTilt and Zoom are both true, so the Stop halts every axis of the profile.
  return "<tptz:ProfileToken>" + xmlEscape(profileToken) +
         "</tptz:ProfileToken><tptz:PanTilt>true</tptz:PanTilt><tptz:Zoom>true</tptz:Zoom>";
}

}  // namespace miravon
