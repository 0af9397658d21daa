// The simulator's ONVIF device: SOAP answers and the UsernameToken check, first directly, then
// through its HTTP server on loopback with a real HTTP client.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "outside/miravon/device_queries.h"
#include "outside/miravon/onvif_text.h"
#include "outside/miravon/probe_message.h"
#include "outside/miravon/soap_xml.h"
#include "outside/miravon/username_token.h"
#include "platform/ipv4.h"
#include "sim/onvif_device_service.h"
#include "sim/onvif_soap_server.h"

namespace {

using namespace miravon;

uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

sim::SimDevice device(bool authReads) {
  sim::SimDevice d;
  d.address = ip("127.0.0.1");
  // The mask 0xFFFFFF00 has 24 leading one bits, which the GetNetworkInterfaces answer reports as
  // prefixLength 24.
  d.mask = 0xFFFFFF00;
  d.gateway = ip("10.1.1.254");
  d.dns = ip("10.1.1.253");
  // These bytes come back from GetNetworkInterfaces as "001A2B000007": uppercase hex with no
  // separators.
  d.mac = {0x00, 0x1a, 0x2b, 0x00, 0x00, 0x07};
  d.name = "Front Door #7";
  d.kind = "IPCAMERA";
  // When true, reads need a UsernameToken. GetSystemDateAndTime is still answered without one, as
  // CredentialChecks shows.
  d.onvifAuthReads = authReads;
  d.onvifUser = "admin";
  d.onvifPassword = "s3cret";
  // The HTTP test reads the real port back with boundPort(0). The direct-call tests pass their own
  // URL and never use this port.
  d.onvifPort = 0;  // any free port on loopback
  return d;
}

// Returns the local name of the element inside the SOAP Body, with its prefix dropped. If the
// answer does not parse, it returns "", so a bad answer fails the comparison instead of crashing.
std::string bodyName(const std::string& answer) {
  pugi::xml_document doc;
  if (!parseLenient(answer, doc)) return "";
  return std::string(localName(soapBodyContent(doc).name()));
}

// A token built by hand with a chosen password (to test wrong ones).
std::string requestWithToken(const std::string& op, const std::string& user, const std::string& password) {
  // A fresh nonce and creation time go into each token. The digest is computed from the password
  // given here, so a wrong password yields a token the device rejects.
  std::vector<uint8_t> nonce = randomNonce();
  std::string created = createdNow();
  return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header>" +
         securityHeader(user, password, nonce, created) + "</s:Header><s:Body><" + op +
         " xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></s:Body></s:Envelope>";
}

// With reads open, each read operation gets HTTP 200, the matching Response element and auth
// "none". Then three answers are parsed back with the client's own readers, so both sides are
// checked against one format.
TEST(SimOnvifDevice, OpenDeviceAnswersEveryReadItOffers) {
  sim::SimDevice d = device(false);
  // The device puts this URL into its XAddr. No connection to port 8000 is ever made.
  const std::string url = "http://127.0.0.1:8000/onvif/device_service";
  struct Case {
    const char* op;
    const char* response;
  };
  const Case cases[] = {
      {"GetSystemDateAndTime", "GetSystemDateAndTimeResponse"},
      {"GetDeviceInformation", "GetDeviceInformationResponse"},
      {"GetCapabilities", "GetCapabilitiesResponse"},
      {"GetServices", "GetServicesResponse"},
      {"GetNetworkInterfaces", "GetNetworkInterfacesResponse"},
      {"GetNetworkDefaultGateway", "GetNetworkDefaultGatewayResponse"},
      {"GetDNS", "GetDNSResponse"},
      {"GetNetworkProtocols", "GetNetworkProtocolsResponse"},
  };
  for (const Case& c : cases) {
    // Passing std::nullopt as the credentials builds the request without a Security header.
    sim::OnvifAnswer a = sim::answerDeviceRequest(d, buildDeviceRequest(c.op, std::nullopt), url);
    EXPECT_EQ(a.httpStatus, 200) << c.op;
    EXPECT_EQ(a.operation, c.op);
    EXPECT_EQ(a.auth, "none");
    EXPECT_EQ(bodyName(a.body), c.response) << c.op;
  }
  auto interfaces = parseNetworkInterfaces(
      sim::answerDeviceRequest(d, buildDeviceRequest("GetNetworkInterfaces", std::nullopt), url).body);
  ASSERT_TRUE(interfaces && interfaces->size() == 1);
  EXPECT_EQ((*interfaces)[0].address, d.address);
  EXPECT_EQ((*interfaces)[0].prefixLength, 24);
  EXPECT_EQ((*interfaces)[0].mac, "001A2B000007");
  EXPECT_EQ(parseDefaultGateway(
                sim::answerDeviceRequest(d, buildDeviceRequest("GetNetworkDefaultGateway", std::nullopt), url).body),
            d.gateway);
  auto dns = parseDns(sim::answerDeviceRequest(d, buildDeviceRequest("GetDNS", std::nullopt), url).body);
  ASSERT_TRUE(dns);
  EXPECT_EQ(*dns, std::vector<uint32_t>{d.dns});
  std::string caps = sim::answerDeviceRequest(d, buildDeviceRequest("GetCapabilities", std::nullopt), url).body;
  pugi::xml_document doc;
  ASSERT_TRUE(parseLenient(caps, doc));
  // The Device XAddr equals the URL argument, not an address built from d.address.
  EXPECT_EQ(textAt(findByLocalName(doc, "Device"), {"XAddr"}), url);
}

TEST(SimOnvifDevice, DhcpDeviceReportsItsLease) {
  sim::SimDevice d = device(false);
  d.dhcp = true;
  auto interfaces = parseNetworkInterfaces(
      sim::answerDeviceRequest(d, buildDeviceRequest("GetNetworkInterfaces", std::nullopt), "u").body);
  ASSERT_TRUE(interfaces && interfaces->size() == 1);
  EXPECT_TRUE((*interfaces)[0].dhcp);
  EXPECT_EQ((*interfaces)[0].address, d.address);
}

// The auth field is "none" when no token was checked, "ok" when the token was accepted and "bad"
// when a token was present but wrong. Every non-200 answer must still be a parseable SOAP Fault.
TEST(SimOnvifDevice, CredentialChecks) {
  sim::SimDevice open = device(false);
  sim::SimDevice closed = device(true);
  Credentials good{"admin", "s3cret"};
  struct Case {
    const char* what;
    const sim::SimDevice* d;
    std::string request;
    int status;
    const char* auth;
  };
  // Even the open device rejects a wrong token, so a token is checked whenever one is sent. An
  // unknown operation gives 500, and text that is not XML gives 400.
  const Case cases[] = {
      {"closed, no token", &closed, buildDeviceRequest("GetNetworkInterfaces", std::nullopt), 400, "none"},
      {"closed, good token", &closed, buildDeviceRequest("GetNetworkInterfaces", good), 200, "ok"},
      {"closed, wrong password", &closed, requestWithToken("GetNetworkInterfaces", "admin", "guess"), 400, "bad"},
      {"closed, wrong user", &closed, requestWithToken("GetNetworkInterfaces", "root", "s3cret"), 400, "bad"},
      {"closed, clock needs none", &closed, buildDeviceRequest("GetSystemDateAndTime", std::nullopt), 200, "none"},
      {"open, no token", &open, buildDeviceRequest("GetDNS", std::nullopt), 200, "none"},
      {"open, wrong token", &open, requestWithToken("GetDNS", "admin", "guess"), 400, "bad"},
      {"unknown operation", &open, buildDeviceRequest("SetSystemFactoryDefault", std::nullopt), 500, "none"},
      {"not SOAP", &open, "hello", 400, "none"},
  };
  for (const Case& c : cases) {
    sim::OnvifAnswer a = sim::answerDeviceRequest(*c.d, c.request, "u");
    EXPECT_EQ(a.httpStatus, c.status) << c.what;
    EXPECT_EQ(a.auth, c.auth) << c.what;
    if (c.status != 200) {
      pugi::xml_document doc;
      ASSERT_TRUE(parseLenient(a.body, doc)) << c.what;
      EXPECT_TRUE(isSoapFault(doc)) << c.what;
    }
  }
  // A refused read gives the reader nothing.
  EXPECT_FALSE(parseNetworkInterfaces(
      sim::answerDeviceRequest(closed, buildDeviceRequest("GetNetworkInterfaces", std::nullopt), "u").body));
  // A refused read carries NotAuthorized in its fault body.
  EXPECT_NE(sim::answerDeviceRequest(closed, buildDeviceRequest("GetNetworkInterfaces", std::nullopt), "u")
                .body.find("NotAuthorized"),
            std::string::npos);
}

// A bare Password element, with no nonce, no Created time and no namespaces on Security or
// UsernameToken, passes the check.
TEST(SimOnvifDevice, PlainTextPasswordIsAcceptedToo) {
  sim::SimDevice closed = device(true);
  std::string request =
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header><Security><UsernameToken>"
      "<Username>admin</Username><Password>s3cret</Password></UsernameToken></Security></s:Header>"
      "<s:Body><GetDNS/></s:Body></s:Envelope>";
  EXPECT_EQ(sim::answerDeviceRequest(closed, request, "u").httpStatus, 200);
}

// probeWantsDevice accepts probes whose Types ask for a NetworkVideoTransmitter or name no type at
// all, and it reports the MessageID through id. It declines other types, non-XML input and
// ProbeMatches messages.
TEST(SimOnvifDiscovery, ProbesThatAskForUsAndTheAnswer) {
  std::string id;
  EXPECT_TRUE(sim::probeWantsDevice(buildProbe("urn:uuid:abc"), id));
  EXPECT_EQ(id, "urn:uuid:abc");
  // The npm client's Probe: default namespaces, no prefixes on the envelope.
  const char* npmStyle =
      "<Envelope xmlns=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">"
      "<Header><wsa:MessageID xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">urn:uuid:n</wsa:MessageID>"
      "</Header><Body><Probe "
      "xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><Types>dn:NetworkVideoTransmitter"
      "</Types><Scopes /></Probe></Body></Envelope>";
  EXPECT_TRUE(sim::probeWantsDevice(npmStyle, id));
  EXPECT_EQ(id, "urn:uuid:n");
  // A probe for another device type, here p:Printer, is declined.
  std::string printers =
      "<s:Envelope xmlns:s=\"x\"><s:Body><d:Probe><d:Types>p:Printer</d:Types></d:Probe></s:Body></s:Envelope>";
  EXPECT_FALSE(sim::probeWantsDevice(printers, id));
  // A Probe with no Types element counts as asking for every device.
  std::string any = "<s:Envelope xmlns:s=\"x\"><s:Body><d:Probe/></s:Body></s:Envelope>";
  EXPECT_TRUE(sim::probeWantsDevice(any, id));
  EXPECT_FALSE(sim::probeWantsDevice("garbage", id));

  // The ProbeMatches answer echoes the probe's id in RelatesTo and carries the device name in its
  // scopes. Its XAddrs is built from d.address and onvifPort, unlike the XAddr in GetCapabilities.
  sim::SimDevice d = device(false);
  d.address = ip("10.1.1.7");
  d.onvifPort = 8000;
  auto matches = parseProbeMatches(sim::buildProbeMatches(d, "urn:uuid:abc"));
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].relatesTo, "urn:uuid:abc");
  EXPECT_EQ(matches[0].endpoint, sim::onvifEndpointReference(d));
  EXPECT_EQ(nameFromScopes(matches[0].scopes), "Front Door #7");
  EXPECT_EQ(matches[0].xaddrs, "http://10.1.1.7:8000/onvif/device_service");
  EXPECT_FALSE(sim::probeWantsDevice(sim::buildProbeMatches(d, "x"), id));
}

// This is the libcurl write callback. It appends each chunk to the string given as WRITEDATA.
// Returning size * count tells curl that every byte was taken, and any other value would abort the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// status stays 0 if the transfer fails.
struct HttpResult {
  long status = 0;
  std::string body;
};

// Sends one POST and waits at most 5 seconds. On any curl error, status is 0 and body may be
// partial.
HttpResult post(const std::string& url, const std::string& body) {
  HttpResult r;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Proxies are bypassed for every host, so proxy settings in the environment cannot reroute the
  // loopback requests.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // libcurl does not copy POSTFIELDS data. body is a reference that stays alive until
  // curl_easy_perform returns.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(c);
  return r;
}

// Runs end to end with one device that requires a token for reads: the server starts, its bound
// port is read back, and real HTTP requests are checked against the same rules as the direct
// calls.
TEST(SimOnvifServer, ServesTheDeviceServiceOverHttp) {
  sim::Fleet fleet;
  fleet.devices.push_back(device(true));
  sim::OnvifSoapServer server;
  ASSERT_TRUE(server.start(fleet));
  uint16_t port = server.boundPort(0);
  ASSERT_NE(port, 0);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/onvif/device_service";

  // Without a token the device answers 400, and the gateway reader gets nothing from the fault.
  HttpResult refused = post(url, buildDeviceRequest("GetNetworkDefaultGateway", std::nullopt));
  EXPECT_EQ(refused.status, 400);
  EXPECT_FALSE(parseDefaultGateway(refused.body));

  HttpResult granted = post(url, buildDeviceRequest("GetNetworkDefaultGateway", Credentials{"admin", "s3cret"}));
  EXPECT_EQ(granted.status, 200);
  EXPECT_EQ(parseDefaultGateway(granted.body), ip("10.1.1.254"));

  HttpResult clock = post(url, buildDeviceRequest("GetSystemDateAndTime", std::nullopt));
  EXPECT_EQ(clock.status, 200);

  // The XAddr a device reports carries the port it is really served on.
  HttpResult caps = post(url, buildDeviceRequest("GetCapabilities", Credentials{"admin", "s3cret"}));
  EXPECT_NE(caps.body.find(url), std::string::npos);

  // Any path other than /onvif/device_service gets 404.
  EXPECT_EQ(post("http://127.0.0.1:" + std::to_string(port) + "/other", "x").status, 404);
  server.stop();
}

}  // namespace
