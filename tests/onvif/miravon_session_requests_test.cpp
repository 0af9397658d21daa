// The requests of Miravon's device sessions and the readers of their answers, against answers
// captured from real devices (tests/fixtures/onvif) and against the bodies a device must accept.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "outside/miravon/device_session.h"
#include "outside/miravon/session_requests.h"
#include "outside/miravon/soap_xml.h"
#include "outside/miravon/username_token.h"
#include "platform/ipv4.h"

namespace {

using namespace miravon;

// Runs Miravon's session-answer readers over captured device answers and hand-written envelopes,
// and builds session requests that are parsed back and inspected. Answers are first checked for
// recognition with isAnswer and parseFault. They are then checked field by field for the clock,
// device information, service addresses, the reboot flag, profile tokens and faults. Requests are
// checked for the UsernameToken, the SOAP action and the change bodies built from IPv4 values. The
// last tests turn masks into prefix lengths and validate a fixed-field QvDeviceRecord into
// settings, with a reason text when it is refused. fixture() reads a file in binary; a missing
// file fails an expectation and returns an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ONVIF_FIXTURE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Dereferences the optional without a check, so only valid dotted quads may be passed.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

TEST(SessionAnswers, CapturedAnswersAreRecognised) {
  struct Case {
    const char* file;
    const char* response;
  };
  // Several of these bind no namespace to their SOAP-ENV prefix; devices send such answers.
  const Case cases[] = {
      {"GetSystemDateAndTime.xml", "GetSystemDateAndTimeResponse"},
      {"GetDeviceInformation.xml", "GetDeviceInformationResponse"},
      {"device.SetNetworkInterfaces.xml", "SetNetworkInterfacesResponse"},
      {"device.SetNetworkDefaultGateway.xml", "SetNetworkDefaultGatewayResponse"},
      {"device.SetDNS.xml", "SetDNSResponse"},
      {"SystemReboot.xml", "SystemRebootResponse"},
      {"GetProfiles.xml", "GetProfilesResponse"},
      {"ContinuousMove.xml", "ContinuousMoveResponse"},
      {"ptz.ContinuousMove.xml", "ContinuousMoveResponse"},
      {"Stop.xml", "StopResponse"},
  };
  for (const Case& c : cases) {
    // Each answer must be recognised under its own response name and under no other, and none of
    // them may read as a fault.
    EXPECT_TRUE(isAnswer(fixture(c.file), c.response)) << c.file;
    EXPECT_FALSE(isAnswer(fixture(c.file), "SomethingElseResponse")) << c.file;
    EXPECT_FALSE(parseFault(fixture(c.file))) << c.file;
  }
}

TEST(SessionAnswers, DeviceClock) {
  // 2014-12-24 19:14:37 UTC.
  EXPECT_EQ(parseSystemDateAndTime(fixture("GetSystemDateAndTime.xml")), std::time_t{1419448477});
  // An answer to a different operation gives no clock.
  EXPECT_FALSE(parseSystemDateAndTime(fixture("GetDeviceInformation.xml")));
  // This answer is the right response but carries only DateTimeType, with no UTC date and time to
  // convert, so no time_t may come out.
  const std::string noUtc =
      "<s:Envelope xmlns:s=\"x\"><s:Body><GetSystemDateAndTimeResponse><SystemDateAndTime><DateTimeType>NTP"
      "</DateTimeType></SystemDateAndTime></GetSystemDateAndTimeResponse></s:Body></s:Envelope>";
  EXPECT_FALSE(parseSystemDateAndTime(noUtc));
}

TEST(SessionAnswers, DeviceInformation) {
  auto info = parseDeviceInformation(fixture("GetDeviceInformation.xml"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->manufacturer, "Mockup Manufacturer");
  EXPECT_EQ(info->model, "Mockup Model");
  EXPECT_EQ(info->serialNumber, "00000000");
  EXPECT_EQ(info->hardwareId, "MOCKUP");
  // The reboot answer holds no device information, so the reader must decline it instead of
  // returning empty fields.
  EXPECT_FALSE(parseDeviceInformation(fixture("SystemReboot.xml")));
}

TEST(SessionAnswers, WhereMediaAndPtzLive) {
  auto caps = parseCapabilities(fixture("GetCapabilities.xml"));
  ASSERT_TRUE(caps);
  // In the captured answers media and PTZ share one address, so only the split envelope below
  // shows that the readers choose by namespace.
  EXPECT_EQ(caps->media, "http://192.168.68.111/onvif/services");
  EXPECT_EQ(caps->ptz, "http://192.168.68.111/onvif/services");
  auto services = parseServices(fixture("GetServices.xml"));
  ASSERT_TRUE(services);
  EXPECT_EQ(services->media, "http://192.168.68.111/onvif/services");
  EXPECT_EQ(services->ptz, "http://192.168.68.111/onvif/services");
  // Services at different addresses are told apart by namespace.
  const std::string split =
      "<s:Envelope xmlns:s=\"x\"><s:Body><GetServicesResponse>"
      "<Service><Namespace>http://www.onvif.org/ver10/device/wsdl</Namespace><XAddr>http://h/d</XAddr></Service>"
      "<Service><Namespace>http://www.onvif.org/ver20/ptz/wsdl</Namespace><XAddr>http://h/p</XAddr></Service>"
      "<Service><Namespace>http://www.onvif.org/ver10/media/wsdl</Namespace><XAddr>http://h/m</XAddr></Service>"
      "</GetServicesResponse></s:Body></s:Envelope>";
  // The device service entry must be skipped, and the ver20 PTZ and ver10 media namespaces send
  // their addresses to separate fields.
  services = parseServices(split);
  ASSERT_TRUE(services);
  EXPECT_EQ(services->media, "http://h/m");
  EXPECT_EQ(services->ptz, "http://h/p");
  // An answer to GetServices is not a capabilities answer, so parseCapabilities gives nothing.
  EXPECT_FALSE(parseCapabilities(fixture("GetServices.xml")));
}

TEST(SessionAnswers, RebootNeededProfilesAndFaults) {
  // EXPECT_EQ against false passes only when a value is present and false; a missing flag would
  // fail the check.
  EXPECT_EQ(parseRebootNeeded(fixture("device.SetNetworkInterfaces.xml")), false);
  // The whitespace around true is ignored, and the envelope's namespace x is not the SOAP one, so
  // the reader goes by element names.
  const std::string needed =
      "<s:Envelope xmlns:s=\"x\"><s:Body><t:SetNetworkInterfacesResponse xmlns:t=\"y\"><t:RebootNeeded> true "
      "</t:RebootNeeded></t:SetNetworkInterfacesResponse></s:Body></s:Envelope>";
  EXPECT_EQ(parseRebootNeeded(needed), true);
  // The SetDNS answer carries no RebootNeeded element, so the result is nullopt.
  EXPECT_FALSE(parseRebootNeeded(fixture("device.SetDNS.xml")));

  auto tokens = parseProfileTokens(fixture("GetProfiles.xml"));
  ASSERT_TRUE(tokens);
  EXPECT_EQ(*tokens, std::vector<std::string>{"main"});

  // A fault with a single Subcode; subcodes keep their prefixed text, and NotAuthorized makes this
  // an authorization fault.
  const std::string refused =
      "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:ter=\"e\"><env:Body><env:Fault>"
      "<env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>ter:NotAuthorized</env:Value>"
      "</env:Subcode></env:Code><env:Reason><env:Text>Sender not Authorized</env:Text></env:Reason></env:Fault>"
      "</env:Body></env:Envelope>";
  auto fault = parseFault(refused);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->subcodes, "ter:NotAuthorized");
  EXPECT_EQ(fault->reason, "Sender not Authorized");
  EXPECT_TRUE(isAuthorizationFault(refused));
  // Nested Subcode values are joined with one space in document order, outermost first.
  // InvalidArgVal is not an authorization fault, and a fault is never an answer to the operation.
  const std::string other =
      "<env:Envelope xmlns:env=\"e\"><env:Body><env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode>"
      "<env:Value>ter:InvalidArgVal</env:Value><env:Subcode><env:Value>ter:InvalidIPv4Address</env:Value>"
      "</env:Subcode></env:Subcode></env:Code><env:Reason><env:Text>bad</env:Text></env:Reason></env:Fault>"
      "</env:Body></env:Envelope>";
  fault = parseFault(other);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->subcodes, "ter:InvalidArgVal ter:InvalidIPv4Address");
  EXPECT_FALSE(isAuthorizationFault(other));
  EXPECT_FALSE(isAnswer(other, "SetNetworkInterfacesResponse"));
}

TEST(SessionRequests, CreatedTimes) {
  struct Case {
    const char* text;
    std::optional<std::time_t> expected;
  };
  // Offsets are folded into UTC, so 09:50:45+02:00 and 05:50:45-02:00 both give 07:50:45Z, that is
  // 1284623445. Fractions are truncated: .633 leaves 46 seconds, giving 1429519366 and not 47.
  // Surrounding whitespace is tolerated.
  const Case cases[] = {
      {"2010-09-16T07:50:45Z", 1284623445},
      {"2015-04-20T08:42:46.633Z", 1429519366},  // the npm client's form, with milliseconds
      {"2010-09-16T09:50:45+02:00", 1284623445},
      {"2010-09-16T05:50:45-02:00", 1284623445},
      {" 2010-09-16T07:50:45Z\n", 1284623445},
      {"2010-09-16T07:50:45", std::nullopt},  // no zone: ambiguous
      {"2010-13-16T07:50:45Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCreated(c.text), c.expected) << c.text;
  // createdText writes whole seconds with a trailing Z, and parseCreated reads its output back to
  // the same time_t.
  EXPECT_EQ(createdText(1284623445), "2010-09-16T07:50:45Z");
  EXPECT_EQ(parseCreated(createdText(1419448477)), std::time_t{1419448477});
}

TEST(SessionRequests, RequestCarriesATokenDatedAsAsked) {
  const std::string created = "2014-12-24T19:14:37Z";
  // The password holds XML-special characters; the request must stay well-formed, and the digest
  // must still match one computed over the raw password.
  std::string request =
      buildServiceRequest(Service::Ptz, "Stop", Credentials{"admin", "pass<&>"}, created, stopBody("main"));
  pugi::xml_document doc;
  ASSERT_TRUE(parseLenient(request, doc));
  pugi::xml_node body = soapBodyContent(doc);
  // The operation element carries the tptz prefix when the request is for the PTZ service.
  EXPECT_STREQ(body.name(), "tptz:Stop");
  EXPECT_EQ(textAt(body, {"ProfileToken"}), "main");
  pugi::xml_node token = findByLocalName(doc, "UsernameToken");
  EXPECT_EQ(textAt(token, {"Username"}), "admin");
  EXPECT_EQ(textAt(token, {"Created"}), created);
  // buildServiceRequest generates the nonce itself, so the test recovers it from the request and
  // recomputes the digest for comparison.
  auto nonce = base64Decode(textAt(token, {"Nonce"}));
  ASSERT_TRUE(nonce);
  EXPECT_EQ(textAt(token, {"Password"}), passwordDigest(*nonce, created, "pass<&>"));
  // The SOAP action is the service's WSDL namespace followed by the operation name.
  EXPECT_EQ(serviceAction(Service::Media, "GetProfiles"), "http://www.onvif.org/ver10/media/wsdl/GetProfiles");
  // Without credentials there is no Security header at all.
  std::string open = buildServiceRequest(Service::Device, "GetSystemDateAndTime", std::nullopt, created);
  EXPECT_EQ(open.find("Security"), std::string::npos);
}

TEST(SessionRequests, ChangeBodies) {
  // Each body is wrapped in a full device request with no credentials and an empty Created, then
  // parsed into a heap document that the lambda returns through a unique_ptr.
  auto parse = [](const std::string& op, const std::string& inner) {
    auto doc = std::make_unique<pugi::xml_document>();
    EXPECT_TRUE(parseLenient(buildServiceRequest(Service::Device, op, std::nullopt, "", inner), *doc));
    return doc;
  };
  // With manual addressing, the address and prefix length 16 go under IPv4/Manual, and DHCP is
  // false.
  auto manual = parse("SetNetworkInterfaces", setNetworkInterfacesBody("eth0", false, ip("10.1.2.50"), 16));
  pugi::xml_node op = soapBodyContent(*manual);
  EXPECT_EQ(textAt(op, {"InterfaceToken"}), "eth0");
  EXPECT_EQ(textAt(op, {"NetworkInterface", "IPv4", "Manual", "Address"}), "10.1.2.50");
  EXPECT_EQ(textAt(op, {"NetworkInterface", "IPv4", "Manual", "PrefixLength"}), "16");
  EXPECT_EQ(textAt(op, {"NetworkInterface", "IPv4", "DHCP"}), "false");
  // With DHCP the address and prefix arguments are ignored and no Manual element is written; the
  // token with angle brackets must be escaped and read back unchanged.
  auto dhcp = parse("SetNetworkInterfaces", setNetworkInterfacesBody("eth<0>", true, 0, 0));
  op = soapBodyContent(*dhcp);
  EXPECT_EQ(textAt(op, {"InterfaceToken"}), "eth<0>");
  EXPECT_FALSE(childByLocalName(childByLocalName(childByLocalName(op, "NetworkInterface"), "IPv4"), "Manual"));
  EXPECT_EQ(textAt(op, {"NetworkInterface", "IPv4", "DHCP"}), "true");
  auto gateway = parse("SetNetworkDefaultGateway", setNetworkDefaultGatewayBody(ip("10.1.0.1")));
  EXPECT_EQ(textAt(soapBodyContent(*gateway), {"IPv4Address"}), "10.1.0.1");
  auto dns = parse("SetDNS", setDnsBody(ip("10.1.0.53")));
  // SetDNS turns off DNS from DHCP and names the single manual server.
  EXPECT_EQ(textAt(soapBodyContent(*dns), {"FromDHCP"}), "false");
  EXPECT_EQ(textAt(soapBodyContent(*dns), {"DNSManual", "IPv4Address"}), "10.1.0.53");
  auto protocols = parse("SetNetworkProtocols", setNetworkProtocolsBody("HTTP", 8080));
  EXPECT_EQ(textAt(soapBodyContent(*protocols), {"NetworkProtocols", "Name"}), "HTTP");
  EXPECT_EQ(textAt(soapBodyContent(*protocols), {"NetworkProtocols", "Port"}), "8080");
  // The velocities keep their sign and fraction in the x and y attributes, and a zero zoom is
  // still written out.
  auto move = parse("ContinuousMove", continuousMoveBody("main", -0.5, 0.25, 0));
  pugi::xml_node velocity = childByLocalName(soapBodyContent(*move), "Velocity");
  EXPECT_DOUBLE_EQ(childByLocalName(velocity, "PanTilt").attribute("x").as_double(), -0.5);
  EXPECT_DOUBLE_EQ(childByLocalName(velocity, "PanTilt").attribute("y").as_double(), 0.25);
  EXPECT_DOUBLE_EQ(childByLocalName(velocity, "Zoom").attribute("x").as_double(), 0.0);
}

TEST(SessionRequests, PrefixLengthFromMask) {
  struct Case {
    const char* mask;
    std::optional<int> prefix;
  };
  const Case cases[] = {{"255.255.255.0", 24},
                        {"255.255.0.0", 16},
                        {"255.255.255.252", 30},
                        {"255.255.255.255", 32},
                        {"0.0.0.0", 0},
                        {"255.0.255.0", std::nullopt},
                        {"255.255.255.1", std::nullopt},
                        {"254.255.255.0", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(prefixLengthFromMask(ip(c.mask)), c.prefix) << c.mask;
}

QvDeviceRecord record(const char* address, const char* mask, const char* gateway, const char* dns, int port,
                      bool dhcp) {
  // The record is zero-initialised so that fields left unset read as empty strings; strcpy needs
  // each argument to fit its field together with its terminating zero.
  QvDeviceRecord r{};
  std::strcpy(r.addressBlock, address);
  std::strcpy(r.netmask, mask);
  std::strcpy(r.gateway, gateway);
  std::strcpy(r.dns, dns);
  r.httpPort = port;
  r.dhcpEnabled = dhcp ? 1 : 0;
  return r;
}

TEST(SessionRequests, SettingsFromTheChangeRecord) {
  struct Case {
    const char* what;
    QvDeviceRecord r;
    bool ok;
  };
  const Case cases[] = {
      {"full manual change", record("10.1.2.50", "255.255.0.0", "10.1.0.1", "10.1.0.53", 8080, false), true},
      {"no gateway, DNS or port", record("10.1.2.50", "255.255.255.0", "", "", 0, false), true},
      {"DHCP needs no address", record("", "", "", "", 0, true), true},
      {"bad address", record("10.1.2", "255.255.0.0", "", "", 0, false), false},
      {"bad mask", record("10.1.2.50", "255.0.255.0", "", "", 0, false), false},
      {"zero mask", record("10.1.2.50", "0.0.0.0", "", "", 0, false), false},
      {"bad gateway", record("10.1.2.50", "255.255.0.0", "10.1.0", "", 0, false), false},
      {"bad DNS", record("10.1.2.50", "255.255.0.0", "", "x", 0, false), false},
      {"port too large", record("10.1.2.50", "255.255.0.0", "", "", 70000, false), false},
      {"negative port", record("10.1.2.50", "255.255.0.0", "", "", -1, false), false},
  };
  for (const Case& c : cases) {
    std::string why;
    auto s = settingsFromRecord(c.r, why);
    // A fresh why per row; any refusal must leave an explanation in it.
    EXPECT_EQ(s.has_value(), c.ok) << c.what << " " << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.what;
    }
  }
  std::string why;
  auto s = settingsFromRecord(cases[0].r, why);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->address, ip("10.1.2.50"));
  EXPECT_EQ(s->prefixLength, 16);
  EXPECT_EQ(s->gateway, ip("10.1.0.1"));
  EXPECT_EQ(s->dns, ip("10.1.0.53"));
  EXPECT_EQ(s->httpPort, 8080);
  // Fields that were not given come back as empty optionals, not as zero values.
  s = settingsFromRecord(cases[1].r, why);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->gateway);
  EXPECT_FALSE(s->dns);
  EXPECT_FALSE(s->httpPort);
  // Texts filling their whole field (no terminating zero) are read within the field.
  QvDeviceRecord full = record("10.1.2.50", "255.255.0.0", "", "", 0, false);
  // The gateway field is filled with '1' to its last byte; read within its bounds, the text is not
  // an address, so the settings are refused.
  std::memset(full.gateway, '1', sizeof full.gateway);
  EXPECT_FALSE(settingsFromRecord(full, why));
}

}  // namespace
