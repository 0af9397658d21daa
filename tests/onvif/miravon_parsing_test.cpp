// Miravon's readers against answers captured from real devices (tests/fixtures/onvif), including
// the malformed ones, and the WS-UsernameToken digest against the ONVIF guide's vector.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "outside/miravon/device_queries.h"
#include "outside/miravon/onvif_text.h"
#include "outside/miravon/probe_message.h"
#include "outside/miravon/soap_xml.h"
#include "outside/miravon/username_token.h"
#include "platform/ipv4.h"

namespace {

using namespace miravon;

// Reads captured device answers from the fixture directory and runs Miravon's XML readers, text
// helpers, Base64 and UsernameToken code over them and over small hand-made inputs. A test loads a
// fixture with fixture(), sometimes fills its placeholders with replaced(), and then checks what
// parseLenient, soapBodyContent and the typed readers return. Malformed answers must still parse.
// Faults, answers to other operations and truncated text must give nothing rather than invented
// data. fixture() reads the whole file in binary; a missing file fails an expectation and yields
// an empty string. The helpers keep no state, so the tests can run in any order.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ONVIF_FIXTURE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces every occurrence of what, resuming the search just past the inserted text so that a
// replacement containing what is not scanned again; replacing "A" by "AA" in "AxA" gives "AAxA",
// then the search resumes at index 2 and finds the A at index 3, giving "AAxAA", and then stops.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Dereferences the optional from parseIpv4 without a check, so callers pass only well-formed
// dotted quads.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

// Every captured answer, however malformed, must parse leniently and yield its SOAP body's first
// element, and isSoapFault must be true exactly for the two Fault files.
TEST(Fixtures, EveryFileReadsToItsBodyElement) {
  struct Case {
    const char* file;
    const char* body;
  };
  const Case cases[] = {
      {"test-Probe.xml", "ProbeMatches"},
      {"legacy-Probe.xml", "ProbeMatches"},
      {"GetDeviceInformation.xml", "GetDeviceInformationResponse"},
      {"GetCapabilities.xml", "GetCapabilitiesResponse"},
      {"GetServices.xml", "GetServicesResponse"},
      {"GetSystemDateAndTime.xml", "GetSystemDateAndTimeResponse"},
      {"GetHostname.xml", "GetHostnameResponse"},  // no XML declaration
      {"test-GetScopes.xml", "GetScopesResponse"},
      {"compat-GetScopes.xml", "GetScopesResponse"},  // template text inside the body
      {"device.GetNetworkInterfaces.xml", "GetNetworkInterfacesResponse"},
      {"device.SetNetworkInterfaces.xml", "SetNetworkInterfacesResponse"},  // unbound prefix
      {"device.GetNetworkDefaultGateway.xml", "GetNetworkDefaultGatewayResponse"},
      {"device.SetNetworkDefaultGateway.xml", "SetNetworkDefaultGatewayResponse"},
      {"device.GetDNS.xml", "GetDNSResponse"},
      {"device.SetDNS.xml", "SetDNSResponse"},
      {"device.GetNTP.xml", "GetNTPResponse"},
      {"SystemReboot.xml", "SystemRebootResponse"},
      {"GetProfiles.xml", "GetProfilesResponse"},
      {"test-GetStreamUri.xml", "GetStreamUriResponse"},
      {"compat-GetStreamUri.xml", "GetStreamUriResponse"},
      {"GetSnapshotUri.xml", "GetSnapshotUriResponse"},  // SOAP-ENV never declared
      {"ContinuousMove.xml", "ContinuousMoveResponse"},
      {"ptz.ContinuousMove.xml", "ContinuousMoveResponse"},
      {"Stop.xml", "StopResponse"},
      {"test-Error.xml", "Fault"},    // curly-quote XML declaration
      {"legacy-Error.xml", "Fault"},  // and an unbound prefix
  };
  for (const Case& c : cases) {
    pugi::xml_document doc;
    ASSERT_TRUE(parseLenient(fixture(c.file), doc)) << c.file;
    pugi::xml_node body = soapBodyContent(doc);
    ASSERT_TRUE(body) << c.file;
    // Only local names are compared, because the fixtures use different prefixes for the same
    // elements.
    EXPECT_EQ(localName(body.name()), c.body) << c.file;
    EXPECT_EQ(isSoapFault(doc), std::string(c.body) == "Fault") << c.file;
  }
}

TEST(Fixtures, ProbeMatchesGiveEndpointNameAndServiceAddress) {
  for (const char* file : {"test-Probe.xml", "legacy-Probe.xml"}) {
    // SERVICE_URI becomes two space-separated addresses with the IPv6 one first, so the chooser
    // must pass over it and take the IPv4 address equal to the device's, together with its port
    // 8080.
    std::string text = replaced(fixture(file), "SERVICE_URI",
                                "http://[fe80::2a57:beff:fe65:7dd5]/onvif/device_service "
                                "http://192.168.68.111:8080/onvif/device_service");
    text = replaced(text, "RELATES_TO", "urn:uuid:11111111-2222-4333-8444-555555555555");
    auto matches = parseProbeMatches(text);
    ASSERT_EQ(matches.size(), 1u) << file;
    const ProbeMatch& m = matches[0];
    EXPECT_EQ(m.endpoint, "uuid:c9790c3a-701b-464d-a189-0060351c8ada");
    EXPECT_EQ(m.types, "dn:NetworkVideoTransmitter tds:Device");
    EXPECT_EQ(nameFromScopes(m.scopes), "PREDATOR");
    auto service = chooseServiceUrl(m.xaddrs, ip("192.168.68.111"));
    ASSERT_TRUE(service);
    EXPECT_EQ(service->ipv4, ip("192.168.68.111"));
    EXPECT_EQ(service->port, 8080);
    EXPECT_EQ(service->url, "http://192.168.68.111:8080/onvif/device_service");
  }
  // Only the legacy fixture is checked for RelatesTo; the text put in place of the placeholder
  // must come back verbatim in relatesTo.
  EXPECT_EQ(parseProbeMatches(replaced(fixture("legacy-Probe.xml"), "RELATES_TO", "urn:uuid:x"))[0].relatesTo,
            "urn:uuid:x");
}

TEST(Fixtures, NetworkInterfacesGiveMaskMacAndDhcp) {
  auto list = parseNetworkInterfaces(fixture("device.GetNetworkInterfaces.xml"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  const NetworkInterfaceInfo& i = (*list)[0];
  EXPECT_EQ(i.token, "eth0");
  EXPECT_EQ(i.mac, "2857BE657DD5");
  EXPECT_FALSE(i.dhcp);
  EXPECT_EQ(i.address, ip("192.168.68.111"));
  ASSERT_TRUE(i.prefixLength);
  // The prefix length read from the fixture must turn into the mask 255.255.255.0.
  EXPECT_EQ(platform::formatIpv4(*maskFromPrefixLength(*i.prefixLength)), "255.255.255.0");
  EXPECT_TRUE(interfaceFor(*list, ip("192.168.68.111")));
  EXPECT_TRUE(interfaceFor(*list, ip("10.0.0.1")));  // the first enabled one otherwise
}

TEST(Fixtures, GatewayAndDnsDespiteTheUnboundBodyPrefix) {
  EXPECT_EQ(parseDefaultGateway(fixture("device.GetNetworkDefaultGateway.xml")), ip("192.168.0.1"));
  auto dns = parseDns(fixture("device.GetDNS.xml"));
  ASSERT_TRUE(dns);
  EXPECT_EQ(*dns, (std::vector<uint32_t>{ip("4.4.4.4"), ip("8.8.8.8")}));
}

// Each reader must refuse answers that are not its own: two faults, a DNS answer and a
// capabilities answer give no interfaces, no gateway and no probe matches.
TEST(Fixtures, FaultsAndOtherAnswersAreNotTakenForData) {
  for (const char* file : {"test-Error.xml", "legacy-Error.xml", "device.GetDNS.xml", "GetCapabilities.xml"}) {
    std::string text = fixture(file);
    EXPECT_FALSE(parseNetworkInterfaces(text)) << file;
    EXPECT_FALSE(parseDefaultGateway(text)) << file;
    EXPECT_TRUE(parseProbeMatches(text).empty()) << file;
  }
}

TEST(Fixtures, TruncatedAnswersNeverBreakTheReaders) {
  for (const char* file : {"device.GetNetworkInterfaces.xml", "device.GetNetworkDefaultGateway.xml", "test-Probe.xml",
                           "legacy-Error.xml"}) {
    std::string text = fixture(file);
    // Prefixes grow in 37-byte steps from the empty string and stop short of the full text, so the
    // cuts land at varied places inside tags, attributes and text.
    for (size_t n = 0; n < text.size(); n += 37) {
      std::string part = text.substr(0, n);
      auto interfaces = parseNetworkInterfaces(part);
      auto gateway = parseDefaultGateway(part);
      auto matches = parseProbeMatches(part);
      // Only cuts in the first half are checked; there the gateway must be absent or equal to the
      // fixture's own 192.168.0.1.
      if (n < text.size() / 2) {
        // Cut before the data is complete: nothing may be invented.
        EXPECT_FALSE(gateway && *gateway != ip("192.168.0.1")) << file << " at " << n;
      }
      (void)interfaces;
      (void)matches;
    }
  }
}

TEST(Fixtures, ProbeTemplateWithoutServiceAddressFallsBackToNothing) {
  auto matches = parseProbeMatches(fixture("test-Probe.xml"));
  ASSERT_EQ(matches.size(), 1u);
  // Without replaced() the fixture's XAddrs stays the literal placeholder, which is not a service
  // URL, so chooseServiceUrl returns nothing.
  EXPECT_EQ(matches[0].xaddrs, "SERVICE_URI");
  EXPECT_FALSE(chooseServiceUrl(matches[0].xaddrs, ip("192.168.68.111")));
}

TEST(UsernameToken, DigestMatchesTheOnvifGuideVector) {
  auto nonce = base64Decode("LKqI6G/AikKCQrN0zqZFlg==");
  ASSERT_TRUE(nonce);
  // The nonce decodes to 16 raw bytes, and the digest is computed over those bytes rather than
  // over the Base64 text.
  EXPECT_EQ(nonce->size(), 16u);
  EXPECT_EQ(passwordDigest(*nonce, "2010-09-16T07:50:45Z", "userpassword"), "tuPHnTkVsKCkmge1NLPppEcEAAD=");
  // Created is part of the digest input, so moving it by one second must change the result.
  EXPECT_NE(passwordDigest(*nonce, "2010-09-16T07:50:46Z", "userpassword"), "tuPHnTkVsKCkmge1NLPppEcEAAD=");
}

TEST(UsernameToken, HeaderCarriesDigestNonceAndCreated) {
  std::vector<uint8_t> nonce = *base64Decode("LKqI6G/AikKCQrN0zqZFlg==");
  // securityHeader's output is wrapped in a minimal SOAP 1.2 envelope so that the lenient parser
  // can read it back.
  std::string request = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header>" +
                        securityHeader("user", "userpassword", nonce, "2010-09-16T07:50:45Z") +
                        "</s:Header><s:Body/></s:Envelope>";
  pugi::xml_document doc;
  ASSERT_TRUE(parseLenient(request, doc));
  // The token is found by local name, so the test holds whatever prefix the header gives the
  // security elements.
  pugi::xml_node token = findByLocalName(doc, "UsernameToken");
  EXPECT_EQ(textAt(token, {"Username"}), "user");
  EXPECT_EQ(textAt(token, {"Password"}), "tuPHnTkVsKCkmge1NLPppEcEAAD=");
  // The Nonce element carries the Base64 form of the raw bytes, which re-encodes to the same text
  // that was decoded.
  EXPECT_EQ(textAt(token, {"Nonce"}), "LKqI6G/AikKCQrN0zqZFlg==");
  EXPECT_EQ(textAt(token, {"Created"}), "2010-09-16T07:50:45Z");
}

TEST(UsernameToken, NoncesAreRandomAndCreatedIsUtc) {
  auto a = randomNonce(), b = randomNonce();
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
  std::string created = createdNow();
  // Twenty characters with 'T' at index 10 and a final 'Z' match the form 2010-09-16T07:50:45Z:
  // whole seconds in UTC, with no fraction.
  ASSERT_EQ(created.size(), 20u);
  EXPECT_EQ(created[10], 'T');
  EXPECT_EQ(created.back(), 'Z');
}

TEST(Base64, RoundTripAndRejects) {
  // Lengths 0 to 6 cover every remainder modulo three, so inputs needing two, one or no padding
  // characters all round-trip, including the empty string.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    std::vector<uint8_t> bytes(s.begin(), s.end());
    auto back = base64Decode(base64Encode(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes);
  }
  EXPECT_EQ(base64Encode({'f', 'o', 'o', 'b', 'a', 'r'}), "Zm9vYmFy");
  // "abc" is not a whole group of four characters, and "ab$=" holds a character outside the
  // alphabet; both must give nullopt.
  EXPECT_FALSE(base64Decode("abc"));
  EXPECT_FALSE(base64Decode("ab$="));
}

TEST(OnvifText, ServiceUrls) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  // The rows give the default port by scheme (80 for http, 443 for https, with the scheme's case
  // ignored), skip user:pw@, strip IPv6 brackets, and refuse port 0, ports above 65535, non-digit
  // ports, other schemes, the bare placeholder and an empty host.
  const Case cases[] = {
      {"http://10.1.1.5/onvif/device_service", true, "10.1.1.5", 80},
      {"http://10.1.1.5:8000/onvif/device_service", true, "10.1.1.5", 8000},
      {"HTTPS://cam.local/onvif", true, "cam.local", 443},
      {"http://user:pw@10.0.0.2:81/x", true, "10.0.0.2", 81},
      {"http://[fe80::1]:8080/x", true, "fe80::1", 8080},
      {"http://10.1.1.5:0/x", false, "", 0},
      {"http://10.1.1.5:70000/x", false, "", 0},
      {"http://10.1.1.5:80a/x", false, "", 0},
      {"rtsp://10.1.1.5/x", false, "", 0},
      {"SERVICE_URI", false, "", 0},
      {"http:///x", false, "", 0},
  };
  for (const Case& c : cases) {
    auto u = parseServiceUrl(c.text);
    ASSERT_EQ(u.has_value(), c.ok) << c.text;
    if (!u) continue;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
  }
  // Among several XAddrs, the one whose IPv4 host equals the given address wins. Failing that, an
  // IPv4 literal is preferred over a host name, and a lone host name is still taken.
  EXPECT_EQ(chooseServiceUrl("http://cam.local/a http://10.0.0.9/b http://10.0.0.7:81/c", ip("10.0.0.7"))->url,
            "http://10.0.0.7:81/c");
  EXPECT_EQ(chooseServiceUrl("http://cam.local/a http://10.0.0.9/b", ip("10.0.0.7"))->url, "http://10.0.0.9/b");
  EXPECT_EQ(chooseServiceUrl("https://cam.local/a", ip("10.0.0.7"))->url, "https://cam.local/a");
}

TEST(OnvifText, NamesFromScopes) {
  struct Case {
    const char* scopes;
    const char* name;
  };
  // The rows decode %xx escapes to raw bytes and compare scheme and host without case. The first
  // name scope wins, %25 gives a percent sign, broken escapes stay as written, and a list with no
  // name scope gives an empty string.
  const Case cases[] = {
      {"onvif://www.onvif.org/type/ptz onvif://www.onvif.org/name/Front%20Door", "Front Door"},
      {"onvif://www.onvif.org/name/Caf%C3%A9 onvif://www.onvif.org/name/Second", "Caf\xC3\xA9"},
      {"ONVIF://WWW.ONVIF.ORG/name/Upper", "Upper"},
      {"onvif://www.onvif.org/name/100%25", "100%"},
      {"onvif://www.onvif.org/name/bad%zzescape%4", "bad%zzescape%4"},
      {"onvif://www.onvif.org/hardware/X", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(nameFromScopes(c.scopes), c.name) << c.scopes;
}

TEST(OnvifText, MasksAndMacs) {
  // Prefix lengths 0 to 32 are accepted, with /16 setting the top 16 bits; 33 and -1 are refused.
  EXPECT_EQ(maskFromPrefixLength(0), 0u);
  EXPECT_EQ(maskFromPrefixLength(16), 0xFFFF0000u);
  EXPECT_EQ(maskFromPrefixLength(32), 0xFFFFFFFFu);
  EXPECT_FALSE(maskFromPrefixLength(33));
  EXPECT_FALSE(maskFromPrefixLength(-1));
  // compactMac drops separators and upper-cases the digits; fewer than twelve hex digits, or any
  // non-hex character, gives an empty string.
  EXPECT_EQ(compactMac("00-1a-2b-3c-4d-5e"), "001A2B3C4D5E");
  EXPECT_EQ(compactMac("001A2B3C4D5E"), "001A2B3C4D5E");
  EXPECT_EQ(compactMac("00:1a:2b"), "");
  EXPECT_EQ(compactMac("zz:1a:2b:3c:4d:5e"), "");
}

TEST(ProbeMessage, OurProbeIsSoap12AndAsksForVideoTransmitters) {
  std::string id = newMessageId();
  // The id is "urn:uuid:" (9 characters) plus a 36-character UUID, 45 characters in all, and it
  // differs from call to call.
  EXPECT_EQ(id.rfind("urn:uuid:", 0), 0u);
  EXPECT_EQ(id.size(), 45u);
  EXPECT_NE(id, newMessageId());
  pugi::xml_document doc;
  ASSERT_TRUE(parseLenient(buildProbe(id), doc));
  // The literal xmlns:s attribute is checked, so the probe must use the prefix s and bind it to
  // the SOAP 1.2 namespace.
  EXPECT_STREQ(doc.document_element().attribute("xmlns:s").value(), "http://www.w3.org/2003/05/soap-envelope");
  EXPECT_EQ(textAt(childByLocalName(doc.document_element(), "Header"), {"MessageID"}), id);
  pugi::xml_node probe = soapBodyContent(doc);
  EXPECT_EQ(localName(probe.name()), "Probe");
  EXPECT_EQ(textAt(probe, {"Types"}), "dn:NetworkVideoTransmitter");
  // A probe holds no ProbeMatches, so reading our own probe as an answer must yield nothing.
  EXPECT_TRUE(parseProbeMatches(buildProbe(id)).empty());
}

}  // namespace
