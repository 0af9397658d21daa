/*
 * Mutates SOAP and WS-Discovery inputs by parsing them with pugixml, changing the element tree one
 * to three times and writing it back raw. collect gathers the element and text nodes, pick draws
 * from the name, prefix and value tables, and treeMutation applies one randomly chosen edit and
 * reports whether it changed anything. One call in four, and any input that does not parse, did
 * not change, or serializes empty or larger than maxSize, goes to libFuzzer's byte mutator
 * instead. The generator is seeded from the seed alone, so one seed always makes the same choices.
 */
#include "fuzz/xml_mutator.h"

#include <cstring>
#include <iterator>
#include <pugixml.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// libFuzzer's own byte mutator, used as the fallback in mutate.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace fuzzxml {
namespace {

// Local names the readers look for (outside/miravon), under the prefixes devices use.
constexpr const char* kNames[] = {"Envelope",
                                  "Header",
                                  "Body",
                                  "Fault",
                                  "Code",
                                  "Subcode",
                                  "Value",
                                  "Reason",
                                  "Text",
                                  "RelatesTo",
                                  "ProbeMatches",
                                  "ProbeMatch",
                                  "EndpointReference",
                                  "Address",
                                  "Types",
                                  "Scopes",
                                  "XAddrs",
                                  "XAddr",
                                  "GetNetworkInterfacesResponse",
                                  "NetworkInterfaces",
                                  "Enabled",
                                  "Info",
                                  "Name",
                                  "HwAddress",
                                  "IPv4",
                                  "Config",
                                  "Manual",
                                  "LinkLocal",
                                  "FromDHCP",
                                  "DHCP",
                                  "PrefixLength",
                                  "GetNetworkDefaultGatewayResponse",
                                  "NetworkGateway",
                                  "IPv4Address",
                                  "GetDNSResponse",
                                  "DNSInformation",
                                  "DNSFromDHCP",
                                  "DNSManual",
                                  "GetSystemDateAndTimeResponse",
                                  "SystemDateAndTime",
                                  "UTCDateTime",
                                  "Date",
                                  "Time",
                                  "Year",
                                  "Month",
                                  "Day",
                                  "Hour",
                                  "Minute",
                                  "Second",
                                  "GetDeviceInformationResponse",
                                  "Manufacturer",
                                  "Model",
                                  "FirmwareVersion",
                                  "SerialNumber",
                                  "HardwareId",
                                  "GetCapabilitiesResponse",
                                  "Capabilities",
                                  "Media",
                                  "PTZ",
                                  "GetServicesResponse",
                                  "Service",
                                  "Namespace",
                                  "GetNetworkProtocolsResponse",
                                  "NetworkProtocols",
                                  "Port",
                                  "SetNetworkInterfacesResponse",
                                  "RebootNeeded",
                                  "GetScopesResponse",
                                  "ScopeItem",
                                  "GetProfilesResponse",
                                  "Profiles"};
// The empty prefix gives unprefixed names; the others are prefixes devices commonly use.
constexpr const char* kPrefixes[] = {"", "s:", "SOAP-ENV:", "tds:", "tt:", "d:", "wsa:", "trt:", "x:"};
// Values at the edges of what the readers accept: boundary integers, malformed addresses, URLs
// with odd ports or hosts, broken percent escapes and out-of-range dates.
constexpr const char* kValues[] = {"",
                                   "0",
                                   "1",
                                   "-1",
                                   "24",
                                   "32",
                                   "33",
                                   "-2147483648",
                                   "4294967296",
                                   "99999999999999999999",
                                   "true",
                                   "false",
                                   "10.1.2.3",
                                   "0.0.0.0",
                                   "127.0.0.1",
                                   "255.255.255.255",
                                   "1.2.3",
                                   "1.2.3.4.5",
                                   "28:57:be:65:7d:d5",
                                   "2857BE657DD5",
                                   "zz:zz:zz:zz:zz:zz",
                                   "http://10.1.2.3/onvif/device_service",
                                   "http://10.1.2.3:65536/",
                                   "http://[::1]:80/",
                                   "https://10.1.2.3/",
                                   "http://localhost/",
                                   "http://10.1.2.3:0/",
                                   "http://:80/",
                                   "onvif://www.onvif.org/name/A%20b",
                                   "onvif://www.onvif.org/name/%",
                                   "onvif://www.onvif.org/name/%zz",
                                   "2024-02-30T25:61:61Z",
                                   "1970-01-01T00:00:00Z",
                                   "9999-12-31T23:59:59.999+14:00",
                                   "ter:NotAuthorized",
                                   "http://www.onvif.org/ver10/media/wsdl",
                                   "http://www.onvif.org/ver20/ptz/wsdl",
                                   "HTTP",
                                   "RTSP",
                                   "urn:uuid:00000000-0000-4000-8000-000000000000"};

// Draws an entry by rng() modulo the table size, so the list must not be empty.
template <size_t N>
const char* pick(const char* const (&list)[N], std::mt19937& rng) {
  return list[rng() % N];
}

// Walks with an explicit stack; children are pushed last to first, so siblings land in reverse
// order, which only shifts which index a random pick hits. Only pcdata and cdata count as texts;
// comments and other node kinds are skipped, and the starting node itself is never collected.
void collect(pugi::xml_node node, std::vector<pugi::xml_node>& elements, std::vector<pugi::xml_node>& texts) {
  // Iterative, like the readers: a deep mutant must not exhaust the mutator's stack either.
  std::vector<pugi::xml_node> stack{node};
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    stack.pop_back();
    for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) {
      if (c.type() == pugi::node_element) {
        elements.push_back(c);
        stack.push_back(c);
      } else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        texts.push_back(c);
      }
    }
  }
}

// Applies one edit to one randomly chosen element; false means nothing changed, either because
// there are no elements or because the chosen edit did not apply.
bool treeMutation(pugi::xml_document& doc, std::mt19937& rng) {
  std::vector<pugi::xml_node> elements, texts;
  collect(doc, elements, texts);
  if (elements.empty()) return false;
  pugi::xml_node e = elements[rng() % elements.size()];
  switch (rng() % 7) {
    case 0:  // rename to a name a reader looks for
      return e.set_name((std::string(pick(kPrefixes, rng)) + pick(kNames, rng)).c_str());
    case 1: {  // set a value at the edge of what the readers accept
      // Half the time, when texts exist, an existing text node is rewritten; otherwise the
      // element's own text is set through pugixml's text() helper.
      if (!texts.empty() && rng() % 2) return texts[rng() % texts.size()].set_value(pick(kValues, rng));
      return e.text().set(pick(kValues, rng));
    }
    case 2:  // repeat an element
      // The document element's parent is the document node, so repeating it yields a second
      // top-level element.
      if (!e.parent()) return false;
      return static_cast<bool>(e.parent().insert_copy_after(e, e));
    case 3:  // drop an element
      // The document element is kept so that the tree always retains an element to edit.
      if (!e.parent() || e == doc.document_element()) return false;
      return e.parent().remove_child(e);
    case 4: {  // nest it one level deeper
      pugi::xml_node parent = e.parent();
      if (!parent) return false;
      // The wrapper is inserted just before e and e is then moved into it, so e keeps its position
      // one level deeper.
      pugi::xml_node wrapper =
          parent.insert_child_before((std::string(pick(kPrefixes, rng)) + pick(kNames, rng)).c_str(), e);
      return static_cast<bool>(wrapper.append_move(e));
    }
    case 5: {  // add a child a reader looks for
      pugi::xml_node c = e.append_child((std::string(pick(kPrefixes, rng)) + pick(kNames, rng)).c_str());
      return c.text().set(pick(kValues, rng));
    }
    // other must not be e or lie inside e, checked by walking up other's ancestors; e then becomes
    // other's last child.
    default: {  // move an element elsewhere (order and parentage matter to the readers)
      pugi::xml_node other = elements[rng() % elements.size()];
      if (other == e) return false;
      for (pugi::xml_node p = other; p; p = p.parent())
        if (p == e) return false;  // not into itself
      return static_cast<bool>(other.append_move(e));
    }
  }
}

}  // namespace

size_t mutate(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  std::mt19937 rng(seed);
  // Three calls in four try the tree edit; the fourth goes straight to the byte mutator.
  if (rng() % 4 != 0) {
    pugi::xml_document doc;
    // Declaration and doctype nodes are kept in the tree so that saving writes them back rather
    // than dropping them.
    if (doc.load_buffer(data, size, pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype)) {
      int steps = 1 + static_cast<int>(rng() % 3);
      bool changed = false;
      // changed is OR-ed over the steps, so one successful edit among several suffices for writing
      // out.
      for (int i = 0; i < steps; ++i) changed |= treeMutation(doc, rng);
      if (changed) {
        std::ostringstream out;
        // format_raw adds no indentation or line breaks, and format_no_declaration stops pugixml
        // from adding a declaration of its own.
        doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
        std::string text = out.str();
        // Output that would not fit in maxSize is discarded; data is then still the original input
        // for the byte mutator.
        if (!text.empty() && text.size() <= maxSize) {
          std::memcpy(data, text.data(), text.size());
          return text.size();
        }
      }
    }
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}

}  // namespace fuzzxml
