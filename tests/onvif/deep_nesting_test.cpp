// SOAP texts nested far deeper than any real answer: Miravon's readers and the simulator's device
// service must read them (or refuse them) without exhausting the stack. Each check runs on a
// thread with a deliberately small stack, so a walk that recurses once per level fails at once.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "outside/miravon/device_queries.h"
#include "outside/miravon/probe_message.h"
#include "outside/miravon/soap_xml.h"
#include "outside/miravon/username_token.h"
#include "platform/ipv4.h"
#include "sim/onvif_device_service.h"

namespace {

using namespace miravon;

constexpr int kLevels = 100000;  // about 700 KB: under Miravon's answer cap
// A walk that uses one stack frame per level cannot fit here: 256 KiB spread over 100000 levels
// leaves under 3 bytes a level.
constexpr size_t kSmallStack = 256 * 1024;

// `inner` wrapped in `levels` elements named <x:d>, inside `open` ... `close`.
std::string nested(const std::string& open, const std::string& inner, const std::string& close, int levels) {
  std::string text = open;
  // Each level costs 11 characters, five for <x:d> and six for </x:d>, so the string grows to its
  // full size once instead of in many steps.
  text.reserve(open.size() + close.size() + inner.size() + static_cast<size_t>(levels) * 11);
  // All opening tags go before `inner` and all closing tags after it. This puts `inner` at depth
  // `levels` and keeps the text well formed.
  for (int i = 0; i < levels; ++i) text += "<x:d>";
  text += inner;
  for (int i = 0; i < levels; ++i) text += "</x:d>";
  return text + close;
}

// The header and body are pasted in unchanged. The envelope declares the s, x and tt prefixes that
// nested() and the inner texts rely on.
std::string envelope(const std::string& header, const std::string& body) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:x=\"urn:x\" xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Header>" +
         header + "</s:Header><s:Body>" + body + "</s:Body></s:Envelope>";
}

// The pthread entry point. Its argument is the std::function that onSmallStack passes by address.
void* runTask(void* task) {
  (*static_cast<std::function<void()>*>(task))();
  return nullptr;
}

// Runs `task` to its end on a thread whose stack holds a few thousand frames at most.
void onSmallStack(std::function<void()> task) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t thread;
  // The thread reads `task` through this pointer. The join below keeps `task` alive until the
  // thread has finished with it.
  ASSERT_EQ(pthread_create(&thread, &attr, runTask, &task), 0);
  // The test goes on only after the task has run to its end, so every EXPECT inside it is counted
  // in this test.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

TEST(DeepNesting, MiravonReadersWalkAnyDepth) {
  const std::string gateway = envelope(
      "", nested("<tds:GetNetworkDefaultGatewayResponse xmlns:tds=\"urn:d\">",
                 "<tt:IPv4Address>10.1.1.254</tt:IPv4Address>", "</tds:GetNetworkDefaultGatewayResponse>", kLevels));
  const std::string dns =
      envelope("", nested("<tds:GetDNSResponse xmlns:tds=\"urn:d\">",
                          "<tt:DNSManual><tt:IPv4Address>10.1.1.253</tt:IPv4Address></tt:DNSManual>",
                          "</tds:GetDNSResponse>", kLevels));
  const std::string empty = envelope("", nested("<tds:GetNetworkDefaultGatewayResponse xmlns:tds=\"urn:d\">", "",
                                                "</tds:GetNetworkDefaultGatewayResponse>", kLevels));
  const std::string interfaces = envelope("", nested("<tds:GetNetworkInterfacesResponse xmlns:tds=\"urn:d\">", "",
                                                     "</tds:GetNetworkInterfacesResponse>", kLevels));
  const std::string probeMatches =
      envelope(nested("", "<a:RelatesTo xmlns:a=\"urn:a\">urn:uuid:1</a:RelatesTo>", "", kLevels),
               "<d:ProbeMatches xmlns:d=\"urn:d\"/>");
  // Confirms that the text is really large, so that a change to kLevels or nested() cannot quietly
  // make the test shallow.
  ASSERT_GT(gateway.size(), 500000u);

  onSmallStack([&] {
    EXPECT_EQ(parseDefaultGateway(gateway), std::optional<uint32_t>(ip("10.1.1.254")));
    EXPECT_EQ(parseDns(dns), std::optional<std::vector<uint32_t>>(std::vector<uint32_t>{ip("10.1.1.253")}));
    // `empty` holds the nesting but no IPv4Address, so no gateway can be read from it.
    EXPECT_EQ(parseDefaultGateway(empty), std::nullopt);
    auto list = parseNetworkInterfaces(interfaces);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
    // The RelatesTo lies at the bottom of the header's nesting, and ProbeMatches holds no match.
    // Nothing may come out.
    EXPECT_TRUE(parseProbeMatches(probeMatches).empty());

    pugi::xml_document doc;
    ASSERT_TRUE(parseLenient(gateway, doc));
    // Every <x:d> is found by its local name "d", exactly one per level.
    EXPECT_EQ(findAllByLocalName(doc, "d").size(), static_cast<size_t>(kLevels));
    EXPECT_FALSE(findByLocalName(doc, "Nowhere"));
    // The single IPv4Address sits below all kLevels levels.
    EXPECT_EQ(std::string(findByLocalName(doc, "IPv4Address").child_value()), "10.1.1.254");
  });
}

TEST(DeepNesting, WalksKeepDocumentOrder) {
  pugi::xml_document doc;
  // Id 2 lies inside a 1, id 3 lies inside b/c, and id 4 comes last. A walk in document order
  // therefore yields "1234".
  ASSERT_TRUE(parseLenient("<r><a id='1'><a id='2'/>t</a><b><c><a id='3'/></c></b>x<a id='4'><b/></a></r>", doc));
  std::string ids;
  for (pugi::xml_node a : findAllByLocalName(doc, "a")) ids += a.attribute("id").value();
  EXPECT_EQ(ids, "1234");
  // Below a node only: its siblings and what follows it are not part of the walk.
  pugi::xml_node b = findByLocalName(doc, "b");
  ASSERT_EQ(findAllByLocalName(b, "a").size(), 1u);
  EXPECT_STREQ(findByLocalName(b, "a").attribute("id").value(), "3");
  // The fourth a (id 4) has only a <b/> below it. A search below it finds no a but does find the
  // b.
  EXPECT_FALSE(findByLocalName(findAllByLocalName(doc, "a")[3], "a"));
  EXPECT_TRUE(findByLocalName(findAllByLocalName(doc, "a")[3], "b"));
}

TEST(DeepNesting, SimulatedDeviceAnswersADeepRequest) {
  sim::SimDevice d;
  d.address = ip("127.0.0.1");
  d.gateway = ip("10.1.1.254");
  d.onvifUser = "admin";
  d.onvifPassword = "s3cret";
  // The token carries the wrong password. A device that finds the token answers 400 with auth
  // "bad", while a request with no token gets "none".
  const std::string token = securityHeader("admin", "wrong", randomNonce(), createdNow());
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* auth;
  };
  const Case cases[] = {
      {"token at the bottom of a deep Security",
       envelope("<w:Security xmlns:w=\"urn:w\">" + nested("", token, "", kLevels) + "</w:Security>",
                "<GetNetworkDefaultGateway xmlns=\"urn:d\"/>"),
       400, "bad"},
      {"deep Security without a token",
       envelope("<w:Security xmlns:w=\"urn:w\">" + nested("", "", "", kLevels) + "</w:Security>",
                "<GetNetworkDefaultGateway xmlns=\"urn:d\"/>"),
       200, "none"},
      {"deep body",
       envelope("", nested("<GetNetworkDefaultGateway xmlns=\"urn:d\">", "", "</GetNetworkDefaultGateway>", kLevels)),
       200, "none"},
  };
  for (const Case& c : cases) {
    // Each case runs on its own small-stack thread, so the simulator's reading of the deep request
    // must also fit within 256 KiB.
    onSmallStack([&] {
      sim::OnvifAnswer a = sim::answerDeviceRequest(d, c.request, "http://127.0.0.1:8000/onvif/device_service");
      EXPECT_EQ(a.httpStatus, c.status) << c.name;
      EXPECT_EQ(a.auth, c.auth) << c.name;
      // In every case the operation name is expected, even when the header or body holds the deep
      // nesting.
      EXPECT_EQ(a.operation, "GetNetworkDefaultGateway") << c.name;
    });
  }
}

}  // namespace
