/*
 * Builds the WS-Discovery Probe text and reads ProbeMatches answers out of received datagrams.
 * newMessageId() makes the random identifier that buildProbe() writes into the Probe's header.
 * parseProbeMatches() returns each match together with the RelatesTo of its message, so an answer
 * can be tied back to that identifier.
 */
#include "outside/miravon/probe_message.h"

#include <cstdio>

#include "outside/miravon/soap_xml.h"
#include "outside/miravon/username_token.h"

namespace miravon {

std::string newMessageId() {
  std::vector<uint8_t> b = randomNonce(16);
  // A nonce of any other length is replaced by sixteen bytes, so the indexing below stays in
  // range.
  if (b.size() != 16) b.assign(16, 0);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The result is 9 prefix characters plus 36 characters of UUID text, well inside the 64-byte
  // buffer.
  char text[64];
  std::snprintf(text, sizeof text, "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string buildProbe(std::string_view messageId) {
  std::string m;
  m += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  m += "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
       "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
       "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
       "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">";
  // The identifier is escaped before it goes into the header's text.
  m += "<s:Header><a:MessageID>" + xmlEscape(messageId) + "</a:MessageID>";
  m += "<a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>";
  m += "<a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>";
  m += "</s:Header><s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></s:Body></s:Envelope>";
  return m;
}

std::vector<ProbeMatch> parseProbeMatches(std::string_view text) {
  std::vector<ProbeMatch> out;
  pugi::xml_document doc;
  // Text that does not parse, or whose body content is not ProbeMatches (a Probe, for one), gives
  // an empty list.
  if (!parseLenient(text, doc)) return out;
  pugi::xml_node content = soapBodyContent(doc);
  if (!content || localName(content.name()) != "ProbeMatches") return out;
  std::string relatesTo;
  if (pugi::xml_node header = childByLocalName(doc.document_element(), "Header"))
    relatesTo = textAt(header, {"RelatesTo"});
  for (pugi::xml_node m = content.first_child(); m; m = m.next_sibling()) {
    // Text, comment and other non-element children, and elements with other names, are skipped.
    if (m.type() != pugi::node_element || localName(m.name()) != "ProbeMatch") continue;
    ProbeMatch pm;
    pm.endpoint = textAt(m, {"EndpointReference", "Address"});
    pm.types = textAt(m, {"Types"});
    pm.scopes = textAt(m, {"Scopes"});
    pm.xaddrs = textAt(m, {"XAddrs"});
    pm.relatesTo = relatesTo;
    out.push_back(std::move(pm));
  }
  return out;
}

}  // namespace miravon
