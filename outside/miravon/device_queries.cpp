/*
 * Builds SOAP 1.2 requests for the ONVIF device service and reads the answers to its network
 * queries. Each parser accepts a document only when the first body element is the expected
 * Response, so faults and other answers give nullopt; elements are matched by local name, whatever
 * their namespace prefix.
 */
#include "outside/miravon/device_queries.h"

#include <charconv>

#include "outside/miravon/onvif_text.h"
#include "outside/miravon/soap_xml.h"
#include "outside/miravon/username_token.h"
#include "platform/ipv4.h"

namespace miravon {

std::string deviceAction(std::string_view operation) {
  return "http://www.onvif.org/ver10/device/wsdl/" + std::string(operation);
}

std::string buildDeviceRequest(std::string_view operation, const std::optional<Credentials>& credentials,
                               std::string_view bodyInnerXml) {
  std::string m;
  m += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  m += "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
       "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\">";
  m += "<s:Header>";
  // The header element is always written, empty without credentials; each token gets a fresh nonce
  // and the current time.
  if (credentials) m += securityHeader(credentials->user, credentials->password, randomNonce(), createdNow());
  m += "</s:Header><s:Body>";
  if (bodyInnerXml.empty())
    m += "<tds:" + std::string(operation) + "/>";
  else
    m += "<tds:" + std::string(operation) + ">" + std::string(bodyInnerXml) + "</tds:" + std::string(operation) + ">";
  m += "</s:Body></s:Envelope>";
  return m;
}

namespace {

// An empty node means the first body element is not the expected answer, such as a Fault or an
// answer of another kind.
pugi::xml_node answerOf(const pugi::xml_document& doc, std::string_view responseName) {
  pugi::xml_node content = soapBodyContent(doc);
  if (!content || localName(content.name()) != responseName) return {};
  return content;
}

bool isTrue(const std::string& text) { return text == "true" || text == "1"; }

// The whole text must be a number: "24" gives 24, while "24 " or an empty text give nullopt.
std::optional<int> toInt(const std::string& text) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::vector<NetworkInterfaceInfo>> parseNetworkInterfaces(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node answer = answerOf(doc, "GetNetworkInterfacesResponse");
  if (!answer) return std::nullopt;
  std::vector<NetworkInterfaceInfo> out;
  for (pugi::xml_node n = answer.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || localName(n.name()) != "NetworkInterfaces") continue;
    NetworkInterfaceInfo info;
    info.token = n.attribute("token").value();
    // Only an explicit false disables; a missing Enabled element counts as enabled.
    info.enabled = !(textAt(n, {"Enabled"}) == "false");
    info.mac = compactMac(textAt(n, {"Info", "HwAddress"}));
    pugi::xml_node v4 = childByLocalName(n, "IPv4");
    if (v4 && textAt(v4, {"Enabled"}) != "false") {
      pugi::xml_node config = childByLocalName(v4, "Config");
      info.dhcp = isTrue(textAt(config, {"DHCP"}));
      // A DHCP interface reports its leased address under FromDHCP; a manual one under Manual.
      for (const char* source : {info.dhcp ? "FromDHCP" : "Manual", info.dhcp ? "Manual" : "FromDHCP", "LinkLocal"}) {
        pugi::xml_node entry = childByLocalName(config, source);
        if (!entry) continue;
        // The first source with a parseable address wins and its prefix length goes with it;
        // LinkLocal is the last resort, and with none the address stays unset.
        auto address = platform::parseIpv4(textAt(entry, {"Address"}));
        if (!address) continue;
        info.address = address;
        info.prefixLength = toInt(textAt(entry, {"PrefixLength"}));
        break;
      }
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::optional<uint32_t> parseDefaultGateway(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node answer = answerOf(doc, "GetNetworkDefaultGatewayResponse");
  if (!answer) return std::nullopt;
  // The first parseable IPv4Address anywhere under the answer is taken.
  for (pugi::xml_node a : findAllByLocalName(answer, "IPv4Address"))
    if (auto address = platform::parseIpv4(trimmed(a.child_value()))) return address;
  return std::nullopt;
}

std::optional<NetworkInterfaceInfo> interfaceFor(const std::vector<NetworkInterfaceInfo>& list, uint32_t address) {
  for (const auto& i : list)
    if (i.address && *i.address == address) return i;
  for (const auto& i : list)
    if (i.enabled && i.address) return i;
  return std::nullopt;
}

std::optional<std::vector<uint32_t>> parseDns(std::string_view text) {
  pugi::xml_document doc;
  if (!parseLenient(text, doc)) return std::nullopt;
  pugi::xml_node answer = answerOf(doc, "GetDNSResponse");
  if (!answer) return std::nullopt;
  std::vector<uint32_t> out;
  // Manual servers come before leased ones; an answer with none gives an empty list, not nullopt.
  for (const char* group : {"DNSManual", "DNSFromDHCP"})
    for (pugi::xml_node entry : findAllByLocalName(answer, group))
      if (auto address = platform::parseIpv4(textAt(entry, {"IPv4Address"}))) out.push_back(*address);
  return out;
}

}  // namespace miravon
